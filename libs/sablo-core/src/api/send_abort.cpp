#include "sablo/core/api/send_abort.hpp"

#include "sablo/core/protocol/packets.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::core {

asio::awaitable<void> send_abort(Transport& transport)
{
    static auto const abort_packet = build_host_packet(magic::kAbort);
    try {
        co_await transport.bulk_out(kBulkOut, abort_packet);
    } catch (...) {
        // The failure that made us abort is what the caller needs to see.
    }
}

}   // namespace sablo::core
