#pragma once
#include <cstdint>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// One slot as the player returned it, and its record as parsed from those bytes.
struct SlotRead {
    std::vector<std::uint8_t> raw;
    RioFile record;
};

// What a read of fewer than 2048 bytes fails with: the record parser's text, as a listing
// reports it, or the search's, as the searches by number do.
enum class ShortSlotError { ParseRecord, FindSlot };

// The request and parse of one slot, for every scan and search, so that every record is read by
// the same rule.
asio::awaitable<SlotRead> read_slot(Transport& transport, MemUnit mem_unit, std::uint16_t slot,
                                    ShortSlotError short_error);

}   // namespace sablo::core
