/*
 * Fetches a stored file in two stages: find its raw slot record, then send that record back to the
 * player and collect the blocks it answers with. The public functions differ mainly in how the
 * record is found; each hands that lookup, not yet started, to whole_download. There the lookup
 * and the transfer run as one exchange under abort_on_failure, and the result is checked against
 * the size in the record and trimmed to it.
 */
#include "sablo/core/api/download_file.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "abort_on_failure.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/send_command.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "slot_read.hpp"

namespace sablo::core {
namespace {

// Songs up to this size need no look at the unit before their buffer is reserved.
constexpr std::uint32_t kReserveUnchecked = 16u << 20;

// Walks the unit's slots until one holds the number, and turns a walk without a match into
// file_not_on_unit.
asio::awaitable<std::vector<std::uint8_t>> record_by_number(Transport& transport, MemUnit mem_unit,
                                                            std::uint32_t file_no)
{
    auto raw = co_await find_slot_buffer_by_file_no(transport, mem_unit, file_no);
    if (!raw)
        throw SabloError::file_not_on_unit("download_file", file_no, mem_unit,
                                           "slot iteration hit empty slot");
    co_return std::move(*raw);
}

// The type is checked on the record alone, so a file of the wrong type is refused before the read
// command goes out.
asio::awaitable<std::vector<std::uint8_t>> record_of_type(Transport& transport, MemUnit mem_unit,
                                                          std::uint32_t file_no, std::uint32_t type)
{
    auto raw = co_await record_by_number(transport, mem_unit, file_no);
    if (parse_rio_file(raw).type != type) throw SabloError::wrong_file_type(mem_unit, file_no, type);
    co_return raw;
}

// Reads the one given slot instead of searching. The number is compared because the slot may hold
// another file by now, or none; either way the caller gets file_not_on_unit.
asio::awaitable<std::vector<std::uint8_t>> record_in_slot(Transport& transport, MemUnit mem_unit,
                                                          std::uint16_t slot, std::uint32_t file_no)
{
    auto read = co_await read_slot(transport, mem_unit, slot, ShortSlotError::FindSlot);
    if (read.record.file_no != file_no)
        throw SabloError::file_not_on_unit("download_file", file_no, mem_unit);
    co_return std::move(read.raw);
}

// Wraps a record already in hand as an awaitable, so whole_download can take it like a real
// lookup.
asio::awaitable<std::vector<std::uint8_t>> record_as_read(std::vector<std::uint8_t> raw)
{
    co_return raw;
}

// `find_record` yields the file's raw record; it runs first, inside the exchange.
asio::awaitable<DownloadedFile> download_exchange(Transport& transport, MemUnit mem_unit,
                                                  std::uint32_t file_no,
                                                  asio::awaitable<std::vector<std::uint8_t>> find_record,
                                                  ProgressCallback const& on_progress)
{
    // An awaitable does nothing until awaited, so the lookup's requests go out here and its
    // failures also pass through abort_on_failure.
    auto raw = co_await std::move(find_record);
    // Braced initialisers run left to right: the record is parsed before raw is moved from.
    DownloadedFile file{parse_rio_file(raw), std::move(raw), {}};
    auto const size = file.record.size;
    // A damaged record may claim up to 4 GiB; memory for that much is reserved only once the unit
    // could hold it.
    if (size > kReserveUnchecked) {
        // Asked before the read command, so its exchange does not fall inside the transfer. A size
        // of exactly 16 MiB (16777216) skips this question, and a size equal to the capacity
        // passes.
        auto const capacity = (co_await get_mem_info(transport, mem_unit)).total;
        if (size > capacity) throw SabloError::download_too_large(file_no, mem_unit, size, capacity);
    }

    co_await send_command(transport, kOpRioRead, mem_unit, 0);
    co_await transport.bulk_in(kBulkIn, kPacketSize);   // acceptance; nothing in it decides anything
    // The command named only the unit; this record tells the player which file is wanted. It goes
    // back byte for byte as read, not serialized again from the parsed fields.
    co_await transport.bulk_out(kBulkOut, file.raw_record);
    if (parse_magic(co_await transport.bulk_in(kBulkIn, kPacketSize)) == magic::kNoSuchFile)
        throw SabloError::file_not_on_unit("download_file", file_no, mem_unit, magic::kNoSuchFile);

    // Every block request is "CRIODATA" with the checksum of an all-zero block, which is 0.
    static auto const request = build_host_packet(magic::kBlockFollows);
    // Rounds up to whole blocks: kBlockSize + 1 bytes need 2 blocks, and 0 bytes need none. The
    // sum is done in 64 bits because a size near 4 GiB would wrap in 32.
    auto const blocks = (std::uint64_t{size} + kBlockSize - 1) / kBlockSize;
    // Reserves 16 MiB at most, even for a larger size that passed the check above; beyond that the
    // buffer grows as blocks arrive.
    file.data.reserve(std::min(size, kReserveUnchecked));
    std::uint32_t received = 0;
    bool done = false;
    for (std::uint64_t k = 0; k < blocks; ++k) {
        co_await transport.bulk_out(kBulkOut, request);
        // The answer is looked at before a block is read, since a done answer ends the loop with
        // no block taken. If it comes early, the data stays short and whole_download throws.
        if (parse_magic(co_await transport.bulk_in(kBulkIn, kPacketSize)) == magic::kDone) {
            done = true;
            break;
        }
        auto const block = co_await transport.bulk_in(kBulkIn, kBlockSize);
        // The block goes in whole, padding included. For a size of kBlockSize + 1, two full blocks
        // leave 2 * kBlockSize bytes here, while received stops at the size.
        file.data.insert(file.data.end(), block.begin(), block.end());
        // the last block's padding is not the file's: progress never passes the size
        received =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{received} + block.size(), size));
        if (on_progress) on_progress(received, size);
    }
    // When every counted block came without a done answer, one more request follows the last
    // block. An empty file skips the loop and sends just this one.
    if (!done) co_await transport.bulk_out(kBulkOut, request);
    co_return file;
}

asio::awaitable<DownloadedFile> whole_download(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                               asio::awaitable<std::vector<std::uint8_t>> find_record,
                                               ProgressCallback const& on_progress)
{
    auto file = co_await abort_on_failure(
        transport, download_exchange(transport, mem_unit, file_no, std::move(find_record), on_progress));
    auto const size = file.record.size;
    // A short file would be saved, played or written back as if whole.
    if (file.data.size() < size) throw SabloError::download_short(file_no, mem_unit, file.data.size(), size);
    // Cuts the last block's padding. The check above must come first, as resize would fill a short
    // file up with zeros.
    file.data.resize(size);
    co_return file;
}

}   // namespace

asio::awaitable<DownloadedFile> download_file(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                              ProgressCallback on_progress)
{
    auto find_record = record_by_number(transport, mem_unit, file_no);
    // on_progress travels down by reference; this frame owns it and stays alive until the download
    // has ended.
    co_return co_await whole_download(transport, mem_unit, file_no, std::move(find_record), on_progress);
}

asio::awaitable<DownloadedFile> download_file_of_type(Transport& transport, MemUnit mem_unit,
                                                      std::uint32_t file_no, std::uint32_t type,
                                                      ProgressCallback on_progress)
{
    auto find_record = record_of_type(transport, mem_unit, file_no, type);
    co_return co_await whole_download(transport, mem_unit, file_no, std::move(find_record), on_progress);
}

asio::awaitable<DownloadedFile> download_listed_song(Transport& transport, MemUnit mem_unit,
                                                     std::uint32_t file_no, ListedSong listed)
{
    auto find_record = read_listed_record(transport, mem_unit, file_no, std::move(listed));
    co_return co_await whole_download(transport, mem_unit, file_no, std::move(find_record), {});
}

asio::awaitable<DownloadedFile> download_file_in_slot(Transport& transport, MemUnit mem_unit,
                                                      std::uint16_t slot, std::uint32_t file_no)
{
    auto find_record = record_in_slot(transport, mem_unit, slot, file_no);
    auto file = co_await whole_download(transport, mem_unit, file_no, std::move(find_record), {});
    // Only this variant sets the slot; the other downloads here leave it at its default.
    file.slot = slot;
    co_return file;
}

// Reads no slot: the size, and the bytes sent to name the file, come from the caller's record.
asio::awaitable<DownloadedFile> download_file_as_read(Transport& transport, MemUnit mem_unit,
                                                      std::uint32_t file_no,
                                                      std::vector<std::uint8_t> raw_record)
{
    auto find_record = record_as_read(std::move(raw_record));
    co_return co_await whole_download(transport, mem_unit, file_no, std::move(find_record), {});
}

}   // namespace sablo::core
