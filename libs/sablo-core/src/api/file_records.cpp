/*
 * Reads the file records a unit keeps in numbered slots, one request for each slot. read_slot
 * fetches and parses a single slot; the listing, the repair search and the lookup by number hand
 * scan_slots a visitor that picks out what they want. A file_no of 0 means an empty slot
 * throughout.
 */
#include "sablo/core/api/file_records.hpp"

#include "api/slot_read.hpp"
#include "api/slot_scan.hpp"

#include <fmt/format.h>

#include "sablo/core/api/rename.hpp"
#include "sablo/core/api/send_command.hpp"
#include "sablo/core/error.hpp"

namespace sablo::core {

// With FindSlot a short answer throws short_slot_record; otherwise the short bytes are left to
// parse_rio_file. Both the raw bytes and the parsed record are returned, as some callers need the
// exact bytes.
asio::awaitable<SlotRead> read_slot(Transport& transport, MemUnit mem_unit, std::uint16_t slot,
                                    ShortSlotError short_error)
{
    co_await send_command(transport, kRioFileI, mem_unit, slot);
    auto raw = co_await transport.bulk_in(kBulkIn, kRioFileSize);
    if (raw.size() < kRioFileSize && short_error == ShortSlotError::FindSlot)
        throw SabloError::short_slot_record(raw.size(), kRioFileSize);
    auto record = parse_rio_file(raw);
    co_return SlotRead{std::move(raw), std::move(record)};
}

asio::awaitable<std::optional<RioFile>> read_file_record(Transport& transport, MemUnit mem_unit,
                                                         std::uint16_t slot)
{
    auto read = co_await read_slot(transport, mem_unit, slot, ShortSlotError::ParseRecord);
    if (read.record.file_no == 0) co_return std::nullopt;
    co_return std::move(read.record);
}

asio::awaitable<std::vector<RioFile>> list_files(Transport& transport, MemUnit mem_unit)
{
    std::vector<RioFile> records;
    SlotVisitor const keep = [&records](std::uint16_t, SlotRead& read) {
        if (read.record.file_no != 0) records.push_back(std::move(read.record));
        return false;
    };
    // Starts at slot 1, so a record in slot 0 is not listed, though the lookup by number would
    // find it.
    co_await scan_slots(transport, mem_unit, {.first = 1}, keep);
    co_return records;
}

asio::awaitable<SongsToRepair> songs_needing_repair(Transport& transport, MemUnit mem_unit)
{
    SongsToRepair songs;
    SlotVisitor const keep = [&songs](std::uint16_t, SlotRead& read) {
        if (read.record.file_no == 0 || read.record.type != kTypeMpg3) return false;
        // Counts each song, whether or not it needs repair; only those a repair would really
        // change are kept below.
        ++songs.songs_on_unit;
        if (needs_encoding_repair(read.raw) && !repair_changes_nothing(read.raw))
            songs.songs.push_back(std::move(read.record));
        return false;
    };
    co_await scan_slots(transport, mem_unit, {.first = 1}, keep);
    co_return songs;
}

asio::awaitable<std::optional<std::vector<std::uint8_t>>> find_slot_buffer_by_file_no(Transport& transport,
                                                                                      MemUnit mem_unit,
                                                                                      std::uint32_t file_no)
{
    std::optional<std::vector<std::uint8_t>> found;
    SlotVisitor const match = [&found, file_no](std::uint16_t, SlotRead& read) {
        // Without the test for 0, a search for number 0 would match the first empty slot.
        if (read.record.file_no == 0 || read.record.file_no != file_no) return false;
        found = std::move(read.raw);
        return true;
    };
    // slot 0 first, then the listing's slots
    co_await scan_slots(transport, mem_unit, {.first = 0, .short_error = ShortSlotError::FindSlot}, match);
    co_return found;
}

}   // namespace sablo::core
