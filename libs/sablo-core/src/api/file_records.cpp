#include "sablo/core/api/file_records.hpp"

#include "api/slot_read.hpp"

#include <fmt/format.h>

#include "sablo/core/api/send_command.hpp"
#include "sablo/core/error.hpp"

namespace sablo::core {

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
    EmptySlotRun empty_run;
    for (std::uint16_t slot = 1; slot <= kSlotScanLength; ++slot) {
        auto record = co_await read_file_record(transport, mem_unit, slot);
        if (empty_run.ends_scan_at(slot, !record)) break;
        if (record) records.push_back(std::move(*record));
    }
    co_return records;
}

asio::awaitable<std::optional<std::vector<std::uint8_t>>> find_slot_buffer_by_file_no(Transport& transport,
                                                                                      MemUnit mem_unit,
                                                                                      std::uint32_t file_no)
{
    EmptySlotRun empty_run;
    // slot 0 first, then the listing's slots
    for (std::uint16_t slot = 0; slot <= kSlotScanLength; ++slot) {
        auto read = co_await read_slot(transport, mem_unit, slot, ShortSlotError::FindSlot);
        auto const found = read.record.file_no;
        if (empty_run.ends_scan_at(slot, found == 0)) break;
        if (found != 0 && found == file_no) co_return std::move(read.raw);
    }
    co_return std::nullopt;
}

}   // namespace sablo::core
