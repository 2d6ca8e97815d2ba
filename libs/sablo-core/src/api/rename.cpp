#include "sablo/core/api/rename.hpp"

#include "api/slot_read.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "sablo/core/api/confirmed_delete.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/api/in_place_rewrite.hpp"
#include "sablo/core/api/shown_title.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/told_rewrite.hpp"
#include "sablo/core/api/unix_seconds.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/record_writer.hpp"

// Under the sanitizer build g++ 12 inlines the coroutine frame's allocation through Asio's
// recycling allocator and then warns that Asio's own operator delete does not match it; the pair
// is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::core {
namespace {

spdlog::logger& rename_log()
{
    static auto const log = logger("sablo_core::api::rename");
    return *log;
}

// Confirms that `new_file_no` is a real second copy of the song before the old one may go: an
// upload can return a number matched on size and type alone, and that can be the old file itself.
// The copy as read back, or nothing when unconfirmed.
asio::awaitable<std::optional<RioFile>> new_copy_confirmed(Transport& transport, MemUnit mem_unit,
                                                           std::uint32_t old_file_no,
                                                           std::uint32_t new_file_no, RioFile const& written)
{
    if (new_file_no == old_file_no) co_return std::nullopt;
    std::optional<std::vector<std::uint8_t>> raw;
    try {
        raw = co_await find_slot_buffer_by_file_no(transport, mem_unit, new_file_no);
    } catch (SabloError const&) {
        raw.reset();   // unread is unconfirmed: the old file stays
    }
    if (!raw) co_return std::nullopt;
    auto copy = parse_rio_file(*raw);
    if (!holds_title_as_written(*raw, written.title) || copy.size != written.size) co_return std::nullopt;
    co_return copy;
}

// The in-place rewrite and its check; true when the record read back shows the change.
asio::awaitable<bool> rewrite_in_place(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                       RioFile const& new_record, FileToRewrite const& source)
{
    auto const& downloaded = source.file;
    auto& log = rename_log();
    std::optional<std::string> overwrite_failure;
    try {
        co_await told_rewrite(transport, mem_unit, file_no, new_record.size, source.slot,
                              overwrite_file(transport, mem_unit, file_no, downloaded.data, new_record,
                                             std::span<std::uint8_t const>(downloaded.raw_record)));
    } catch (SabloError const& e) {
        overwrite_failure = e.what();
    }
    if (overwrite_failure) {
        log.warn("overwrite_with_fallback: overwrite_file failed: {}", *overwrite_failure);
        co_return false;
    }
    log.info("overwrite_with_fallback: overwrite_file returned Ok");
    std::optional<bool> updated;
    std::string verify_failure;
    try {
        updated = co_await verify_title_updated(transport, mem_unit, source.slot, file_no, new_record.title);
    } catch (SabloError const& e) {
        verify_failure = e.what();
    }
    if (!updated) {
        log.warn("overwrite_with_fallback: verify failed ({}), falling back to delete + upload",
                 verify_failure);
        co_return false;
    }
    if (!*updated) {
        log.warn(
            "overwrite_with_fallback: overwrite returned Ok but title NOT updated (SD card firmware bug), "
            "falling back to delete + upload");
        co_return false;
    }
    log.info("overwrite_with_fallback: verified, title updated to {}", stored_title(new_record.title));
    co_return true;
}

// Puts back the record a rewrite that did not take was written over: a card that keeps the old title
// takes the new flags all the same, and a song left so would read as repaired with its title still
// garbled. Done before the copy is tried, so that a copy that cannot be stored, or a player pulled out
// while it is sent, leaves the record as it was.
asio::awaitable<void> put_back(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                               FileToRewrite const& source)
{
    std::optional<std::string> failure;
    try {
        co_await told_rewrite(
            transport, mem_unit, file_no, source.file.record.size, source.slot,
            restore_file(transport, mem_unit, file_no, source.file.data, source.file.raw_record));
    } catch (SabloError const& e) {
        failure = e.what();
    }
    if (failure)
        rename_log().error("overwrite_with_fallback: putting back file_no={} as it was failed: {}", file_no,
                           *failure);
    else
        rename_log().info("overwrite_with_fallback: file_no={} put back as it was", file_no);
}

}   // namespace

asio::awaitable<bool> free_new_copy(Transport& transport, MemUnit mem_unit, std::uint32_t old_file_no,
                                    std::uint32_t new_file_no)
{
    // A delete that failed may still have taken the old copy: the new one goes only once the old is
    // read back where it was.
    std::optional<SabloError> failure;
    bool old_there = false;
    try {
        auto const raw = co_await find_slot_buffer_by_file_no(transport, mem_unit, old_file_no);
        old_there = raw.has_value();
        if (old_there) co_await confirmed_delete(transport, mem_unit, new_file_no);
    } catch (SabloError const& e) {
        failure = e;
    }
    if (failure || !old_there) {
        rename_log().error("overwrite_with_fallback: new copy file_no={} mem_unit={} left on the player: {}",
                           new_file_no, mem_unit, failure ? failure->what() : "old copy not found");
    } else {
        rename_log().info("overwrite_with_fallback: old copy stays, new copy file_no={} freed", new_file_no);
    }
    // without the old copy read back, the new one is the song's only copy
    co_return failure.has_value();
}

namespace {

// Upload first, delete second, and only once the new copy has been read back: the song must
// never be left without a copy on the player.
asio::awaitable<std::uint32_t> replace_with_new_copy(Transport& transport, MemUnit mem_unit,
                                                     std::uint32_t file_no, RioFile const& new_record,
                                                     DownloadedFile const& downloaded, BatchFrees* batch)
{
    auto& log = rename_log();
    log.info("overwrite_with_fallback: fallback to upload-then-delete, file_no={}", file_no);
    // The copy needs room of its own; a copy written past the unit's room would fail part way on
    // the player.
    std::optional<SabloError> no_room;
    try {
        co_await check_free_space(transport, mem_unit, downloaded.data.size());
    } catch (SabloError const& e) {
        no_room = e;
    }
    if (no_room) {
        log.error(
            "overwrite_with_fallback: no room for a new copy ({}), keeping original file_no={} (NOT deleted)",
            no_room->what(), file_no);
        throw *no_room;
    }
    std::uint32_t new_file_no = 0;
    std::optional<SabloError> upload_failure;
    try {
        new_file_no = co_await upload_file(transport, mem_unit, downloaded.data, new_record,
                                           std::span<std::uint8_t const>(downloaded.raw_record));
    } catch (SabloError const& e) {
        upload_failure = e;
    }
    // a failed or unconfirmed upload may have left a record the batch's read of the units lacks
    if (upload_failure && batch) batch->forget_units_read();
    if (upload_failure) {
        log.error("overwrite_with_fallback: upload failed ({}), keeping original file_no={} (NOT deleted)",
                  upload_failure->what(), file_no);
        throw *upload_failure;
    }
    auto const confirmed = co_await new_copy_confirmed(transport, mem_unit, file_no, new_file_no, new_record);
    if (!confirmed) {
        if (batch) batch->forget_units_read();
        log.error(
            "overwrite_with_fallback: new copy not confirmed (file_no={}), keeping original file_no={} (NOT "
            "deleted)",
            new_file_no, file_no);
        throw SabloError::copy_not_confirmed(new_file_no, file_no);
    }
    log.info("overwrite_with_fallback: upload succeeded (new file_no={}), deleting old file_no={}",
             new_file_no, file_no);
    // the player may have dated the copy by its own clock: what named the song knows it by this date
    transport.record_rewritten(mem_unit, new_file_no, {confirmed->size, confirmed->mod_date});
    // the old number's entries name the new copy before the number is freed, under this same hold
    FreeOutcome outcome;
    if (batch) {
        auto copy = new_record;
        copy.file_no = new_file_no;
        outcome = co_await batch->free(transport, {file_no, mem_unit}, copy);
    } else {
        SongToFree const old_song[] = {
            {.song = {file_no, mem_unit}, .replacement = new_file_no, .expected = {}}};
        auto const freed = co_await free_songs(transport, old_song, {});
        outcome = freed.front();
    }
    if (!outcome.freed) {
        auto const why = outcome.error.value_or(
            SabloError::file_not_on_unit("overwrite_with_fallback", file_no, mem_unit));
        bool twice = outcome.entries_out;
        if (!twice) twice = co_await free_new_copy(transport, mem_unit, file_no, new_file_no);
        if (twice) throw SabloError::copy_left_twice(new_file_no, why);
        throw why;
    }
    if (outcome.error) throw *outcome.error;
    log.info("overwrite_with_fallback: upload + delete succeeded, old file_no={} -> new file_no={}", file_no,
             new_file_no);
    co_return new_file_no;
}

}   // namespace

bool holds_title_as_written(std::span<std::uint8_t const> raw, std::string const& title)
{
    auto const held = raw.first(kRioFileSize);
    std::vector<std::uint8_t> written(held.begin(), held.end());
    overwrite_rio_file_fields(written, {.title = title});
    return std::equal(written.begin(), written.end(), held.begin());
}

std::string stored_title(std::string_view title)
{
    std::array<std::uint8_t, kRioTextFieldSize> field{};
    auto const kept = stored_field_text(title);
    std::copy(kept.begin(), kept.end(), field.begin());
    // every write of a rewrite leaves a host's flags on the record
    return decode_rio_string(field, RecordWriter::Host);
}

asio::awaitable<bool> verify_title_updated(Transport& transport, MemUnit mem_unit, std::uint16_t slot,
                                           std::uint32_t file_no, std::string expected_title)
{
    auto const read = co_await read_slot(transport, mem_unit, slot, ShortSlotError::FindSlot);
    if (read.record.file_no != file_no)
        throw SabloError::file_not_on_unit("verify_title_updated", file_no, mem_unit);
    auto const& record = read.record;
    auto const expected = stored_title(expected_title);
    // By the bytes the write stored, cut as the record cuts a long title: comparing with the uncut
    // title would fail every such rename and needlessly replace the song under a new number.
    bool const title_ok = holds_title_as_written(read.raw, expected_title);
    bool const bit0_cleared = (record.bits & kBitsNeedsRepair) == 0;
    bool const updated = title_ok && bit0_cleared;
    rename_log().info(
        "verify_title_updated: file_no={} expected_title={} actual_title={} title_ok={} bits=0x{:x} "
        "bit0_cleared={} "
        "-> updated={}",
        file_no, expected, record.title, title_ok, record.bits, bit0_cleared, updated);
    co_return updated;
}

bool repair_changes_nothing(std::span<std::uint8_t const> raw_record)
{
    auto const record = parse_rio_file(raw_record);
    if (repair_leaves_alone(record)) return true;
    // a flagged song without a title takes the one its name gives
    bool const flagged = (record.bits & kBitsNeedsRepair) != 0;
    if (flagged && (record.title.empty() || !texts_all_ascii(raw_record))) return false;
    auto const held = raw_record.first(kRioFileSize);
    std::vector<std::uint8_t> written(held.begin(), held.end());
    // the texts as repair_song_encoding writes them: as decoded, so in UTF-8
    overwrite_rio_file_fields(
        written,
        {.name = record.name, .title = record.title, .artist = record.artist, .album = record.album});
    return std::equal(written.begin(), written.end(), held.begin());
}

bool repair_leaves_alone(RioFile const& record)
{
    return record.legacy_reading == TextReading::Western;
}

asio::awaitable<std::uint32_t> overwrite_with_fallback(Transport& transport, MemUnit mem_unit,
                                                       std::uint32_t file_no, RioFile new_record,
                                                       FileToRewrite source, WallClock now, BatchFrees* batch)
{
    // A clock before 1970 still moves the date forward, so the record reads as changed.
    new_record.mod_date = unix_seconds(now).value_or(source.file.record.mod_date + 1);
    co_return co_await rewrite_with_fallback(transport, mem_unit, file_no, std::move(new_record),
                                             std::move(source), batch);
}

asio::awaitable<std::uint32_t> rewrite_with_fallback(Transport& transport, MemUnit mem_unit,
                                                     std::uint32_t file_no, RioFile new_record,
                                                     FileToRewrite source, BatchFrees* batch)
{
    rename_log().info("overwrite_with_fallback: mem_unit={} file_no={} new title={} new mod_date={}",
                      mem_unit, file_no, new_record.title, new_record.mod_date);
    bool rewritten = false;
    if (source.in_place) {
        rewritten = co_await rewrite_in_place(transport, mem_unit, file_no, new_record, source);
        // a player gone takes no putting back; the scan still offers what it left (needs_encoding_repair)
        if (!rewritten && !transport.lost()) co_await put_back(transport, mem_unit, file_no, source);
    } else {
        rename_log().info(
            "overwrite_with_fallback: file_no={} cannot be rewritten in place on mem_unit={}: another record "
            "shares the overwrite request's 16 bits of its number",
            file_no, mem_unit);
    }
    if (rewritten) co_return file_no;
    // gone while the record was rewritten or put back: no copy can be tried, and what the record
    // holds is unknown
    if (transport.lost()) {
        rename_log().error(
            "overwrite_with_fallback: the player left while file_no={} was rewritten; no copy tried",
            file_no);
        throw SabloError::other(kOutcomeUnknown);
    }
    auto const copy =
        co_await replace_with_new_copy(transport, mem_unit, file_no, new_record, source.file, batch);
    co_return copy;
}

asio::awaitable<std::uint32_t> rename_song_title(Transport& transport, MemUnit mem_unit,
                                                 std::uint32_t file_no, std::string new_title, WallClock now,
                                                 BatchFrees* batch)
{
    auto& log = rename_log();
    log.info("rename_song_title: start mem_unit={} file_no={} new_title={}", mem_unit, file_no, new_title);
    auto source = co_await download_to_rewrite(transport, mem_unit, file_no, kTypeMpg3);
    auto const& downloaded = source.file;
    log.info("rename_song_title: downloaded, original title={} name={} size={} data_len={}",
             downloaded.record.title, downloaded.record.name, downloaded.record.size, downloaded.data.size());
    auto new_record = downloaded.record;
    new_record.title = std::move(new_title);
    log.info("rename_song_title: parsed.title set to {}, parsed.name={}", new_record.title, new_record.name);
    auto const kept_under = co_await overwrite_with_fallback(
        transport, mem_unit, file_no, std::move(new_record), std::move(source), std::move(now), batch);
    co_return kept_under;
}

asio::awaitable<EncodingRepair> repair_song_encoding(Transport& transport, MemUnit mem_unit,
                                                     std::uint32_t file_no, WallClock now, BatchFrees* batch)
{
    auto found = co_await find_to_rewrite(transport, mem_unit, file_no, kTypeMpg3);
    auto const record = parse_rio_file(found.raw);
    EncodingRepair repair{shown_title(record), file_no, false};
    // told from the record alone: a song the repair would not change is never downloaded
    if (repair_changes_nothing(found.raw)) {
        rename_log().info(
            "repair_song_encoding: mem_unit={} file_no={} title={} bits=0x{:x}: nothing to repair, left as "
            "it is",
            mem_unit, file_no, record.title, record.bits);
        co_return repair;
    }
    auto source = co_await download_found(transport, mem_unit, file_no, std::move(found));
    // The decoded texts are the repaired ones; writing them stores them as UTF-8.
    auto new_record = source.file.record;
    new_record.bits &= ~kBitsNeedsRepair;
    // a song without a title is shown under its name's, so that is the title the repair stores
    if (new_record.title.empty()) new_record.title = repair.title;
    rename_log().info(
        "repair_song_encoding: mem_unit={} file_no={} title={} bits 0x{:x} -> 0x{:x} (bit0 cleared)",
        mem_unit, file_no, new_record.title, source.file.record.bits, new_record.bits);
    repair.kept_under = co_await overwrite_with_fallback(transport, mem_unit, file_no, std::move(new_record),
                                                         std::move(source), std::move(now), batch);
    repair.changed = true;
    co_return repair;
}

}   // namespace sablo::core
