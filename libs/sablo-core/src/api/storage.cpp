/*
 * Asks a memory unit for its status and decides whether content fits, holding back kRioFileSize
 * bytes for the file's record. Throws when the unit reports a total of zero or has too little
 * room.
 */
#include "sablo/core/api/storage.hpp"

#include <fmt/format.h>

#include "sablo/core/api/send_command.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {

asio::awaitable<RioMem> get_mem_info(Transport& transport, MemUnit mem_unit)
{
    co_await send_command(transport, kRioMemI, mem_unit, 0);
    auto const bytes = co_await transport.bulk_in(kBulkIn, kRioMemSize);
    co_return parse_rio_mem(bytes);
}

std::uint64_t content_room(std::uint64_t free) noexcept
{
    // Clamped, because the unsigned subtraction would wrap to a huge room on a nearly full unit.
    return free > kRioFileSize ? free - kRioFileSize : 0;
}

asio::awaitable<RioMem> check_free_space(Transport& transport, MemUnit mem_unit, std::uint64_t size)
{
    auto mem = co_await get_mem_info(transport, mem_unit);
    if (mem.total == 0) throw SabloError::unit_absent(mem_unit);
    if (size <= content_room(mem.free)) co_return mem;
    throw SabloError::no_room(room_needed(size), mem.free, mem.format_size());
}

}   // namespace sablo::core
