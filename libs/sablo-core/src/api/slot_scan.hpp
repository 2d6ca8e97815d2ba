#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "api/slot_read.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Sees each slot a scan reads, in slot order; answers true when the scan has what it came for.
using SlotVisitor = std::function<bool(std::uint16_t slot, SlotRead& read)>;

struct SlotScan {
    std::uint16_t first = 1;   // 0 or 1
    ShortSlotError short_error = ShortSlotError::ParseRecord;
    // The unit's used figure when the caller has just read it; otherwise it is asked for when the
    // scan first meets a long run of empty slots.
    std::optional<std::uint64_t> used{};
};

// Every scan of a unit's slots: reads from `first` up, handing each slot to `visit`, until `visit`
// is satisfied or the unit can hold no record the scan has not met. A player may leave a deleted
// song's slot empty and store the next file there, so a run of empty slots proves nothing alone:
// past a run of 200 the scan goes on, to the last slot if need be, while the records it met
// (slot 0 included, read aside when the scan starts at 1) take less room than the unit's figures
// say is used.
asio::awaitable<void> scan_slots(Transport& transport, MemUnit mem_unit, SlotScan scan,
                                 SlotVisitor const& visit);

}   // namespace sablo::core
