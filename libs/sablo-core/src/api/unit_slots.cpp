#include "sablo/core/api/unit_slots.hpp"

#include "sablo/core/api/file_records.hpp"

namespace sablo::core {

asio::awaitable<UnitSlots> read_unit_slots(Transport& transport, MemUnit mem_unit)
{
    UnitSlots unit;
    std::uint32_t empty_run = 0;
    for (std::uint16_t slot = 0; slot <= kSlotScanLength; ++slot) {
        unit.slots.push_back(co_await read_file_record(transport, mem_unit, slot));
        // an empty slot 0 does not count: past it the scan must reach every slot a listing reads
        if (unit.slots.back()) {
            empty_run = 0;
        } else if (slot != 0 && ++empty_run >= kEmptySlotRunLimit) {
            break;
        }
    }
    co_return unit;
}

}   // namespace sablo::core
