#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sablo/core/device_slot.hpp"
#include "sablo/webdav/listing_cache.hpp"

namespace sablo::webdav {

inline constexpr std::uint16_t kDefaultPort = 8765;

struct WebDavStatus {
    bool running = false;
    std::string addr{};   // the share's URL while running
    friend bool operator==(WebDavStatus const&, WebDavStatus const&) = default;
};

// A request body must bring at least `min_bytes` in every `window` (1 KiB/s averaged over 10 s),
// or its connection is cut and nothing of it is stored: a trickling client cannot keep a
// connection, nor leave a song behind.
struct SlowBodyRule {
    std::chrono::milliseconds window{std::chrono::seconds(10)};
    std::size_t min_bytes = std::size_t{10} * 1024;
};

// What the share holds in memory at once across its connections: the PUT bodies being received and
// the answers being written (a song read for a GET), and how long a request waits for its share.
struct ShareBounds {
    std::uint64_t bodies = std::uint64_t{256} << 20;
    std::uint64_t answers = std::uint64_t{256} << 20;
    std::chrono::milliseconds wait{std::chrono::seconds(30)};
};

// Held by a request that may change the player, from before its first change to after its last, so
// that the application's exit waits for it; nothing once the exit has begun.
using ChangeHold = std::function<std::shared_ptr<void>()>;

class RequestSlots;
class ShareRun;

// The share's lifecycle: created stopped; start binds 127.0.0.1:port and runs the server thread
// "sablo-webdav"; stop ends that thread and every connection: a request that took the player
// before it may finish, any other is answered 503 or sees its connection closed.
class WebDavServer {
public:
    explicit WebDavServer(std::uint16_t port = kDefaultPort, SlowBodyRule slow_body = {},
                          ShareBounds bounds = {});
    ~WebDavServer();
    WebDavServer(WebDavServer const&) = delete;
    WebDavServer& operator=(WebDavServer const&) = delete;

    // The URL, or throws std::runtime_error with the failure's text. `songs_changed` hears of each
    // unit whose songs a request changed; `hold_change` is held by each request that may change them.
    std::string start(std::shared_ptr<core::DeviceSlot> device, ListingCache::SongsChanged songs_changed = {},
                      ChangeHold hold_change = {});
    void stop();
    WebDavStatus status() const;

    std::string address() const;   // "127.0.0.1:port"
    std::shared_ptr<ListingCache> cache() const { return cache_; }
    // Requests being handled now (waiting for the player or answered from it); at most
    // RequestSlots::kLimit. Connections still reading a request are not counted.
    std::size_t requests_in_service() const;

private:
    void set_status(WebDavStatus status);

    std::uint16_t port_;
    SlowBodyRule slow_body_;
    std::shared_ptr<ListingCache> cache_;
    std::shared_ptr<RequestSlots> slots_;
    std::shared_ptr<ShareRun> run_;   // under thread_mutex_
    mutable std::mutex thread_mutex_;
    std::optional<std::thread> server_thread_;
    std::shared_ptr<std::atomic<bool>> thread_finished_;
    mutable std::mutex status_mutex_;
    WebDavStatus current_status_;
};

}   // namespace sablo::webdav
