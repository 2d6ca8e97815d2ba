#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// What a unit's slots held when read, indexed by slot from 0 to where the scan stopped.
struct UnitSlots {
    std::vector<std::optional<RioFile>> slots{};
};

// Reads from slot 0 every slot that a listing or a search by number reads, and stops where they
// do. `used` is the unit's used figure when the caller has just read its storage record.
asio::awaitable<UnitSlots> read_unit_slots(Transport& transport, MemUnit mem_unit,
                                           std::optional<std::uint64_t> used = std::nullopt);

}   // namespace sablo::core
