#include "sablo/core/api/unit_slots.hpp"

#include "sablo/core/api/file_records.hpp"

namespace sablo::core {

asio::awaitable<UnitSlots> read_unit_slots(Transport& transport, MemUnit mem_unit)
{
    UnitSlots unit;
    EmptySlotRun empty_run;
    for (std::uint16_t slot = 0; slot <= kSlotScanLength; ++slot) {
        unit.slots.push_back(co_await read_file_record(transport, mem_unit, slot));
        if (empty_run.ends_scan_at(slot, !unit.slots.back())) break;
    }
    co_return unit;
}

}   // namespace sablo::core
