#include "sablo/core/api/file_records.hpp"

#include <fmt/format.h>

#include "sablo/core/api/send_command.hpp"
#include "sablo/core/error.hpp"

namespace sablo::core {

asio::awaitable<std::optional<RioFile>> read_file_record(Transport& transport, MemUnit mem_unit,
                                                         std::uint16_t slot)
{
    co_await send_command(transport, kRioFileI, mem_unit, slot);
    auto const bytes = co_await transport.bulk_in(kBulkIn, kRioFileSize);
    auto record = parse_rio_file(bytes);
    if (record.file_no == 0) co_return std::nullopt;
    co_return record;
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
        co_await send_command(transport, kRioFileI, mem_unit, slot);
        auto bytes = co_await transport.bulk_in(kBulkIn, kRioFileSize);
        if (bytes.size() < kRioFileSize) throw SabloError::short_slot_record(bytes.size(), kRioFileSize);
        auto const record = parse_rio_file(bytes);
        if (empty_run.ends_scan_at(slot, record.file_no == 0)) break;
        if (record.file_no != 0 && record.file_no == file_no) co_return bytes;
    }
    co_return std::nullopt;
}

}   // namespace sablo::core
