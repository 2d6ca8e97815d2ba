#include "sablo/core/api/end_stale_transfer.hpp"

#include "sablo/core/api/send_abort.hpp"
#include "sablo/core/log.hpp"

namespace sablo::core {

asio::awaitable<void> end_stale_transfer(Transport& transport)
{
    static auto const log = logger("sablo_core::api::device");
    co_await send_abort(transport);
    // after the abort, so an answer the player may give to it goes as well
    auto const dropped = co_await transport.drain_in();
    if (dropped > 0)
        log->info("end_stale_transfer: dropped {} bytes left unread by a previous host", dropped);
}

}   // namespace sablo::core
