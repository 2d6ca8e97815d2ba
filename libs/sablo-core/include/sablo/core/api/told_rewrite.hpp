#pragma once
#include <cstdint>
#include <optional>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Runs `rewrite`, an in-place rewrite of the record `file_no` (overwrite_file, restore_file), and
// then tells the link what the record holds, whichever way the rewrite ended: after a rewrite that
// took, the size and date read back from the player (in `slot` where the caller read the record,
// else wherever the unit holds it), as a player may stamp a rewrite with its own clock; after one
// that failed, or when the record cannot be read back, the size written and no date, as the record
// may have taken the new one all the same. Every in-place rewrite goes through here. Throws what
// `rewrite` throws.
asio::awaitable<void> told_rewrite(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                   std::uint32_t size_written, std::optional<std::uint16_t> slot,
                                   asio::awaitable<void> rewrite);

}   // namespace sablo::core
