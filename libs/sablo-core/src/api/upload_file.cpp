/*
 * Writes a file to the player, as a new upload or over an existing number, through one shared
 * exchange: request, checksummed blocks, record, closing request. An upload needs the unit's slots
 * as they were before the write, because the new file's number is found afterwards by looking at
 * what has appeared in the empty ones. An overwrite knows its number from the start. Both run
 * inside abort_on_failure.
 */
#include "sablo/core/api/upload_file.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "abort_on_failure.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/send_command.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/packets.hpp"

namespace sablo::core {
namespace {

spdlog::logger& device_log()
{
    // The static holds the logger, so the reference returned stays valid after the call.
    static auto const log = logger("sablo_core::api::device");
    return *log;
}

// What tells an upload and an overwrite apart in the write exchange.
struct WriteKind {
    // The defaults describe an upload. overwrite_exchange fills the fields by position, so their
    // order here must match its initialiser.
    bool overwrite = false;
    std::uint8_t request = kOpRioWrite;
    // Stays 0 for an upload; an overwrite puts the file number here.
    std::uint16_t index = 0;
    std::string_view init_context = "upload init";
    std::string_view ready_context = "upload ready";
    std::string_view block_context = "upload block";
    std::string_view log_prefix = "upload_file";
    bool header_as_given = false;   // the record goes as the caller holds it, flags and all
};

// Adds in 64 bits and caps the result, so the count sticks at the maximum instead of wrapping:
// 4294967290 plus 10 gives 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::size_t b)
{
    auto const sum = std::uint64_t{a} + b;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// Makes the record bytes to send in one of three ways: `header` serialised whole when there is no
// template, the template untouched for a restore, or the template with chosen fields written over
// it, which keeps the bytes that the update does not name.
std::vector<std::uint8_t> build_header(WriteKind const& kind, std::uint32_t file_no, RioFile const& header,
                                       std::optional<std::span<std::uint8_t const>> header_buffer)
{
    if (!header_buffer) return serialize_rio_file(header);
    // The record is built after the blocks have gone out, so a throw here ends the exchange midway
    // and reaches abort_on_failure.
    if (header_buffer->size() != kRioFileSize)
        throw SabloError::header_template_size(kind.log_prefix, header_buffer->size(), kRioFileSize);
    std::vector<std::uint8_t> raw(header_buffer->begin(), header_buffer->end());
    if (kind.header_as_given) return raw;
    RioFileUpdate update;
    update.name = header.name;
    update.title = header.title;
    update.artist = header.artist;
    update.album = header.album;
    update.size = header.size;
    update.mod_date = header.mod_date;
    update.bits = header.bits;
    if (kind.overwrite) {
        // The player's own values for what the rewrite does not change stay as they were.
        update.file_no = file_no;
    } else {
        // A new file takes these from `header` as well; otherwise it would be stored with the
        // template's type, time and bit rate.
        update.file_no = header.file_no;
        update.opaque_4 = header.opaque_4;
        update.time = header.time;
        update.type = header.type;
        update.opaque_36 = header.opaque_36;
        update.bit_rate = header.bit_rate;
    }
    overwrite_rio_file_fields(raw, update);
    return raw;
}

// Runs one write from the request to the closing command. The steps alternate with the player's
// replies, so none can be moved without reading a reply in the wrong place. Spans and references
// are not copied: the caller keeps content, header and template alive until the coroutine ends.
asio::awaitable<void> write_exchange(Transport& transport, WriteKind kind, MemUnit mem_unit,
                                     std::uint32_t file_no, std::span<std::uint8_t const> content,
                                     RioFile const& header,
                                     std::optional<std::span<std::uint8_t const>> header_buffer,
                                     ProgressCallback const& on_progress)
{
    co_await send_command(transport, kind.request, mem_unit, kind.index);
    // The request is answered by two packets. Both are read before the first block, or the second
    // would be taken for that block's acknowledgement.
    expect_magic(co_await transport.bulk_in(kBulkIn, kPacketSize), magic::kAccepted, kind.init_context);
    expect_magic(co_await transport.bulk_in(kBulkIn, kPacketSize), magic::kData, kind.ready_context);
    device_log().info("{}: device ready, starting data transfer", kind.log_prefix);

    // Rounds up: kBlockSize + 1 bytes make two blocks. Empty content makes none, and the exchange
    // goes straight on to the record.
    auto const blocks = (content.size() + kBlockSize - 1) / kBlockSize;
    auto const total = static_cast<std::uint32_t>(content.size());
    std::uint32_t transferred = 0;
    std::vector<std::uint8_t> padded;   // only the short last block is copied
    for (std::size_t k = 0; k < blocks; ++k) {
        auto const offset = k * kBlockSize;
        auto const bytes = std::min(kBlockSize, content.size() - offset);
        auto block = content.subspan(offset, bytes);
        // A short block still goes out at full length with zeros behind it, and the checksum
        // covers those zeros. `bytes` keeps the real length for the progress count.
        if (bytes < kBlockSize) {
            padded.assign(kBlockSize, 0);
            std::copy(block.begin(), block.end(), padded.begin());
            block = padded;
        }
        // The checksum packet announces the block that follows, so the two must stay together and
        // in this order.
        co_await transport.bulk_out(kBulkOut, build_host_packet(magic::kBlockFollows, block_checksum(block)));
        co_await transport.bulk_out(kBulkOut, block);
        auto const ack = co_await transport.bulk_in(kBulkIn, kPacketSize);
        // Only the check of the reply is wrapped, to add the offset to the error. A failure of the
        // transfer itself, in the line above, passes through unchanged.
        try {
            expect_magic(ack, magic::kData, kind.block_context);
        } catch (SabloError const& mismatch) {
            if (!kind.overwrite)
                device_log().error("upload_file: block {}/{} at offset {} failed: {}", k + 1, blocks, offset,
                                   mismatch.what());
            throw SabloError::block_failed(kind.block_context, offset, mismatch.what());
        }
        transferred = saturating_add(transferred, bytes);
        // Called after the acknowledgement, so progress does not run ahead of what the player has
        // taken. Overwrites pass an empty callback, hence the test.
        if (on_progress) on_progress(transferred, total);
    }
    if (!kind.overwrite)
        device_log().info("upload_file: data transfer complete ({} blocks, {} bytes), sending header", blocks,
                          transferred);

    co_await transport.bulk_out(kBulkOut, build_host_packet(magic::kHeaderFollows));
    auto const raw_header = build_header(kind, file_no, header, header_buffer);
    co_await transport.bulk_out(kBulkOut, raw_header);
    // Whatever the player answers to the header, the closing request decides.
    co_await transport.bulk_in(kBulkIn, kPacketSize);
    if (!kind.overwrite) device_log().info("upload_file: header accepted, finalizing");
    co_await send_command(transport, kCmd60, 0, 0);
}

// `before` is the caller's read of the unit's slots under the same hold, or none to read them here.
asio::awaitable<std::uint32_t> upload_and_find(Transport& transport, MemUnit mem_unit,
                                               UnitSlots const* before, std::span<std::uint8_t const> content,
                                               RioFile const& header,
                                               std::optional<std::span<std::uint8_t const>> header_buffer,
                                               ProgressCallback const& on_progress)
{
    // Declared outside the branch because `before` may point into it until the search below has
    // finished.
    std::optional<UnitSlots> read;
    if (!before) {
        // Must come before the write: afterwards the new file could not be told from those already
        // there.
        read = co_await read_unit_slots(transport, mem_unit);
        before = &*read;
    }
    // The file number 0 is a filler, as build_header uses this argument only for an overwrite.
    co_await write_exchange(transport, WriteKind{}, mem_unit, 0, content, header, header_buffer, on_progress);
    co_return co_await find_uploaded_file_no(transport, mem_unit, header, *before);
}

// Common end of both upload_file overloads. The slot read, the write and the search share one
// abort_on_failure, so an upload whose number cannot be found is handled like a broken transfer.
asio::awaitable<std::uint32_t> upload_new(Transport& transport, MemUnit mem_unit, UnitSlots const* before,
                                          std::span<std::uint8_t const> content, RioFile const& header,
                                          std::optional<std::span<std::uint8_t const>> header_buffer,
                                          ProgressCallback const& on_progress)
{
    device_log().info("upload_file: OP_RIO_WRITE mem_unit={} data_len={} header_buffer={}", mem_unit,
                      content.size(), header_buffer.has_value());
    co_return co_await abort_on_failure(
        transport, upload_and_find(transport, mem_unit, before, content, header, header_buffer, on_progress));
}

// The slots to read again after a write, lowest first: those found empty before. Slot 0 comes
// last, as the player fills slots from 1 up.
std::vector<std::uint16_t> slots_found_empty(UnitSlots const& before)
{
    // Of four slots with 0, 1 and 3 empty, the result is 1, 3, 0. Slots past the end of `before`
    // are not considered.
    std::vector<std::uint16_t> empty;
    for (std::size_t slot = 1; slot < before.slots.size(); ++slot)
        if (!before.slots[slot]) empty.push_back(static_cast<std::uint16_t>(slot));
    if (!before.slots.empty() && !before.slots[0]) empty.push_back(0);
    return empty;
}

// Common path of overwrite_file and restore_file, which differ in whether the record is merged
// with `header` or sent as given.
asio::awaitable<void> overwrite_exchange(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                         std::span<std::uint8_t const> content, RioFile const& header,
                                         std::optional<std::span<std::uint8_t const>> header_buffer,
                                         bool header_as_given)
{
    device_log().info(
        "overwrite_file: OP_RIO_OVWRT mem_unit={} wIndex(file_no)={} data_len={} header_buffer={}", mem_unit,
        file_no, content.size(), header_buffer.has_value());
    // The request's index is 16 bits: a larger number would silently name another file.
    if (file_no > std::numeric_limits<std::uint16_t>::max())
        throw SabloError::overwrite_number_too_large(file_no);
    // The check above makes the cast lossless; without it 65537 would become 1.
    WriteKind const kind{true,
                         kOpRioOvwrt,
                         static_cast<std::uint16_t>(file_no),
                         "overwrite init",
                         "overwrite ready",
                         "overwrite block",
                         "overwrite_file",
                         header_as_given};
    co_await abort_on_failure(
        transport, write_exchange(transport, kind, mem_unit, file_no, content, header, header_buffer, {}));
    device_log().info("overwrite_file: completed successfully");
}

}   // namespace

// Has no earlier slot read to rely on, so the null pointer makes upload_and_find scan the unit
// first.
asio::awaitable<std::uint32_t> upload_file(Transport& transport, MemUnit mem_unit,
                                           std::span<std::uint8_t const> content, RioFile header,
                                           std::optional<std::span<std::uint8_t const>> header_buffer,
                                           ProgressCallback on_progress)
{
    co_return co_await upload_new(transport, mem_unit, nullptr, content, header, header_buffer, on_progress);
}

// Saves the scan by using the caller's read, which must still be true when the write starts: a
// slot filled in between would be examined as if this upload had filled it.
asio::awaitable<std::uint32_t> upload_file(Transport& transport, MemUnit mem_unit, UnitSlots const& before,
                                           std::span<std::uint8_t const> content, RioFile header,
                                           ProgressCallback on_progress)
{
    co_return co_await upload_new(transport, mem_unit, &before, content, header, std::nullopt, on_progress);
}

// `file_no` picks the target of the request. Without a template the record is serialised from
// `header` alone, so header.file_no must then already hold the same number.
asio::awaitable<void> overwrite_file(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                     std::span<std::uint8_t const> content, RioFile header,
                                     std::optional<std::span<std::uint8_t const>> header_buffer)
{
    co_await overwrite_exchange(transport, mem_unit, file_no, content, header, header_buffer, false);
}

// Sends `record` byte for byte. The parsed copy merely fills the `header` argument, which
// build_header does not use in this mode.
asio::awaitable<void> restore_file(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                   std::span<std::uint8_t const> content,
                                   std::span<std::uint8_t const> record)
{
    co_await overwrite_exchange(transport, mem_unit, file_no, content, parse_rio_file(record), record, true);
}

// Finds the new number by elimination: it reads just the slots that were empty in `before` and
// returns the first unfamiliar record whose size and type match. The date does not affect the
// result, only whether the match is logged as exact or as a warning. Throws when nothing matches.
asio::awaitable<std::uint32_t> find_uploaded_file_no(Transport& transport, MemUnit mem_unit, RioFile expected,
                                                     UnitSlots const& before)
{
    std::unordered_set<std::uint32_t> numbers_before;
    // `scanned` and `first_file` serve the failure report and play no part in the matching.
    std::uint32_t scanned = 0;
    std::optional<RioFile> first_file;
    for (auto const& record : before.slots) {
        if (!record) continue;
        numbers_before.insert(record->file_no);
        ++scanned;
        if (!first_file) first_file = record;
    }
    for (auto const slot : slots_found_empty(before)) {
        auto const record = co_await read_file_record(transport, mem_unit, slot);
        // A known number turning up in a formerly empty slot is an older file, not the upload.
        if (!record || numbers_before.contains(record->file_no)) continue;
        ++scanned;
        if (!first_file) first_file = record;
        if (record->size != expected.size || record->type != expected.type) continue;
        if (record->mod_date == expected.mod_date) {
            device_log().info("find_uploaded_file_no: exact match memUnit={} file_no={}", mem_unit,
                              record->file_no);
        } else {
            device_log().warn(
                "find_uploaded_file_no: fuzzy match (size+type only) memUnit={} file_no={} "
                "expected_modDate={} (device may override modDate)",
                mem_unit, record->file_no, expected.mod_date);
        }
        co_return record->file_no;
    }
    auto const detail =
        first_file ? fmt::format("first_file: file_no={} size={} type=0x{:x} modDate={}", first_file->file_no,
                                 first_file->size, first_file->type, first_file->mod_date)
                   : std::string("no files on device");
    device_log().error(
        "find_uploaded_file_no: FAILED memUnit={} scanned={} files. expected size={} type=0x{:x} "
        "modDate={}. {}",
        mem_unit, scanned, expected.size, expected.type, expected.mod_date, detail);
    throw SabloError::upload_not_found(mem_unit, scanned, expected.size, expected.type, expected.mod_date,
                                       detail);
}

}   // namespace sablo::core
