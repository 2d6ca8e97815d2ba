/*
 * Collects a unit's slots in the order scanned from slot 0, keeping an empty entry for a record
 * numbered 0 so that later entries hold their positions.
 */
#include "sablo/core/api/unit_slots.hpp"

#include "api/slot_scan.hpp"

namespace sablo::core {

asio::awaitable<UnitSlots> read_unit_slots(Transport& transport, MemUnit mem_unit,
                                           std::optional<std::uint64_t> used)
{
    UnitSlots unit;
    SlotVisitor const keep = [&unit](std::uint16_t, SlotRead& read) {
        if (read.record.file_no == 0)
            unit.slots.emplace_back();
        else
            unit.slots.emplace_back(std::move(read.record));
        return false;
    };
    co_await scan_slots(transport, mem_unit, {.first = 0, .used = used}, keep);
    co_return unit;
}

}   // namespace sablo::core
