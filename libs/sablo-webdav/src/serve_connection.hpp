#pragma once
#include <cstdint>
#include <memory>

#include "sablo/core/asio.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/webdav/listing_cache.hpp"
#include "sablo/webdav/server.hpp"

namespace sablo::webdav {

// A connection's socket lives on its request thread's own io_context.
using Socket = asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type>;

class RequestSlots;
class ShareRun;

struct ConnectionShared {
    std::shared_ptr<core::DeviceSlot> device;
    std::shared_ptr<ListingCache> cache;
    std::shared_ptr<RequestSlots> slots;
    std::shared_ptr<ShareRun> run;
    std::uint16_t port = 0;
    SlowBodyRule slow_body{};
    ChangeHold hold_change;
};

// Serves the requests of one accepted connection until it closes; runs on the request thread's
// own io_context, which the thread drives itself.
asio::awaitable<void> serve_connection(Socket socket, ConnectionShared shared);

// Answers a connection that cannot get a thread of its own: 500 with an empty body.
void refuse_connection(int descriptor);

}   // namespace sablo::webdav
