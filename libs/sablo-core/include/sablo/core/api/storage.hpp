#pragma once
#include <cstdint>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/protocol/rio_mem.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// The storage record of a memory unit (0 internal, 1 SD card).
asio::awaitable<RioMem> get_mem_info(Transport& transport, MemUnit mem_unit);

// The room a file of `size` content bytes takes on a unit, as its storage figures count it: its
// content and its 2048-byte record.
constexpr std::uint64_t room_needed(std::uint64_t size) noexcept
{
    return size + kRioFileSize;
}

// The most content bytes a new file may bring to a unit with `free` bytes free: the record the
// player keeps for it takes room too. The one rule for every write's room.
std::uint64_t content_room(std::uint64_t free) noexcept;

// Succeeds with the storage record when the unit is present and has room for `size` content
// bytes plus one 2048-byte record; otherwise throws Device with the user-facing Chinese text.
asio::awaitable<RioMem> check_free_space(Transport& transport, MemUnit mem_unit, std::uint64_t size);

}   // namespace sablo::core
