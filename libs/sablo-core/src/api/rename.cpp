#include "sablo/core/api/rename.hpp"

#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/slot_scan.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"
#include "unix_seconds.hpp"

namespace sablo::core {
namespace {

spdlog::logger& rename_log()
{
    static auto const log = logger("sablo_core::api::rename");
    return *log;
}

// Confirms that `new_file_no` is a real second copy of the song before the old one may go: an
// upload can return a number matched on size and type alone, and that can be the old file itself.
asio::awaitable<bool> new_copy_confirmed(Transport& transport, std::uint8_t mem_unit, std::uint32_t old_file_no,
                                         std::uint32_t new_file_no, RioFile const& written)
{
    if (new_file_no == old_file_no) co_return false;
    std::optional<std::vector<std::uint8_t>> raw;
    try {
        raw = co_await find_slot_buffer_by_file_no(transport, mem_unit, new_file_no);
    } catch (SabloError const&) {
        co_return false;   // unread is unconfirmed: the old file stays
    }
    if (!raw) co_return false;
    auto const record = parse_rio_file(*raw);
    co_return record.title == stored_title(written.title) && record.size == written.size;
}

}  // namespace

std::string stored_title(std::string_view title)
{
    std::array<std::uint8_t, kRioTextFieldSize> field{};
    auto const kept = stored_field_text(title);
    std::copy(kept.begin(), kept.end(), field.begin());
    return decode_rio_string(field);
}

asio::awaitable<bool> verify_title_updated(Transport& transport, std::uint8_t mem_unit, std::uint32_t file_no,
                                           std::string expected_title)
{
    auto const raw = co_await find_slot_buffer_by_file_no(transport, mem_unit, file_no);
    if (!raw) throw SabloError::device(fmt::format("verify_title_updated: file {} not found on memUnit {}", file_no, mem_unit));
    auto const record = parse_rio_file(*raw);
    // A long title is stored cut; comparing with the uncut one would fail every such rename and
    // needlessly replace the song under a new number.
    auto const expected = stored_title(expected_title);
    bool const title_ok = record.title == expected;
    bool const bit0_cleared = (record.bits & kBitsNeedsRepair) == 0;
    bool const updated = title_ok && bit0_cleared;
    rename_log().info(
        "verify_title_updated: file_no={} expected_title={} actual_title={} title_ok={} bits=0x{:x} bit0_cleared={} "
        "-> updated={}",
        file_no, expected, record.title, title_ok, record.bits, bit0_cleared, updated);
    co_return updated;
}

asio::awaitable<void> overwrite_with_fallback(Transport& transport, std::uint8_t mem_unit, std::uint32_t file_no,
                                              RioFile new_record, DownloadedFile downloaded, WallClock now)
{
    auto& log = rename_log();
    // A clock before 1970 still moves the date forward, so the record reads as changed.
    new_record.mod_date = unix_seconds(now).value_or(downloaded.record.mod_date + 1);
    auto const expected_title = new_record.title;
    log.info("overwrite_with_fallback: mem_unit={} file_no={} new title={} new mod_date={}", mem_unit, file_no,
             expected_title, new_record.mod_date);

    std::span<std::uint8_t const> const template_record(downloaded.raw_record);
    bool rewritten = false;
    try {
        co_await overwrite_file(transport, mem_unit, file_no, downloaded.data, new_record, template_record);
        rewritten = true;
    } catch (SabloError const& e) {
        log.warn("overwrite_with_fallback: overwrite_file failed: {}", e.what());
    }
    if (rewritten) {
        log.info("overwrite_with_fallback: overwrite_file returned Ok");
        std::optional<bool> updated;
        std::string verify_failure;
        try {
            updated = co_await verify_title_updated(transport, mem_unit, file_no, expected_title);
        } catch (SabloError const& e) {
            verify_failure = e.what();
        }
        if (updated && *updated) {
            log.info("overwrite_with_fallback: verified, title updated to {}", stored_title(expected_title));
            co_return;
        }
        if (updated)
            log.warn("overwrite_with_fallback: overwrite returned Ok but title NOT updated (SD card firmware bug), "
                     "falling back to delete + upload");
        else
            log.warn("overwrite_with_fallback: verify failed ({}), falling back to delete + upload", verify_failure);
    }

    log.info("overwrite_with_fallback: fallback to upload-then-delete, file_no={}", file_no);
    std::uint32_t new_file_no = 0;
    std::optional<SabloError> upload_failure;
    try {
        new_file_no = co_await upload_file(transport, mem_unit, downloaded.data, new_record, template_record);
    } catch (SabloError const& e) {
        upload_failure = e;
    }
    if (upload_failure) {
        log.error("overwrite_with_fallback: upload failed ({}), keeping original file_no={} (NOT deleted)",
                  upload_failure->what(), file_no);
        throw *upload_failure;
    }
    if (!co_await new_copy_confirmed(transport, mem_unit, file_no, new_file_no, new_record)) {
        log.error("overwrite_with_fallback: new copy not confirmed (file_no={}), keeping original file_no={} (NOT deleted)",
                  new_file_no, file_no);
        throw SabloError::device(fmt::format(
            "overwrite_with_fallback: new copy not confirmed (file_no={}), keeping original file_no={} (NOT deleted)",
            new_file_no, file_no));
    }
    log.info("overwrite_with_fallback: upload succeeded (new file_no={}), deleting old file_no={}", new_file_no, file_no);
    co_await delete_file(transport, mem_unit, file_no);
    log.info("overwrite_with_fallback: upload + delete succeeded, old file_no={} -> new file_no={}", file_no,
             new_file_no);
}

asio::awaitable<void> rename_song_title(Transport& transport, std::uint8_t mem_unit, std::uint32_t file_no,
                                        std::string new_title, WallClock now)
{
    auto& log = rename_log();
    log.info("rename_song_title: start mem_unit={} file_no={} new_title={}", mem_unit, file_no, new_title);
    auto downloaded = co_await download_file(transport, mem_unit, file_no);
    log.info("rename_song_title: downloaded, original title={} name={} size={} data_len={}", downloaded.record.title,
             downloaded.record.name, downloaded.record.size, downloaded.data.size());
    auto new_record = downloaded.record;
    new_record.title = std::move(new_title);
    log.info("rename_song_title: parsed.title set to {}, parsed.name={}", new_record.title, new_record.name);
    co_await overwrite_with_fallback(transport, mem_unit, file_no, std::move(new_record), std::move(downloaded),
                                     std::move(now));
}

asio::awaitable<void> repair_song_encoding(Transport& transport, std::uint8_t mem_unit, std::uint32_t file_no,
                                           WallClock now)
{
    auto downloaded = co_await download_file(transport, mem_unit, file_no);
    // The decoded texts are the repaired ones; writing them stores them as UTF-8.
    auto new_record = downloaded.record;
    new_record.bits &= ~kBitsNeedsRepair;
    rename_log().info("repair_song_encoding: mem_unit={} file_no={} title={} bits 0x{:x} -> 0x{:x} (bit0 cleared)",
                      mem_unit, file_no, new_record.title, downloaded.record.bits, new_record.bits);
    co_await overwrite_with_fallback(transport, mem_unit, file_no, std::move(new_record), std::move(downloaded),
                                     std::move(now));
}

}  // namespace sablo::core
