#pragma once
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

// Reads slots 0 to 3000, every slot that a listing or a search by number reads, stopping after 200
// empty slots in a row.
asio::awaitable<UnitSlots> read_unit_slots(Transport& transport, MemUnit mem_unit);

}   // namespace sablo::core
