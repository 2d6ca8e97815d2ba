#pragma once
#include <chrono>
#include <functional>

#include "sablo/core/asio.hpp"

namespace sablo::core {

// The process-wide async I/O event loop that owns the protocol's timers. The async-executor
// thread drives it for the whole run (commands' start_async_executor).
asio::io_context& event_loop();

// Blocks the calling thread driving the event loop, forever.
[[noreturn]] void drive_event_loop_forever();

// The protocol's timed waits (the 50 ms retry pause, the 250 ms claim pause) all go through here.
asio::awaitable<void> pause(std::chrono::milliseconds duration);

// Lets a test see every pause instead of waiting for it. Not thread-safe against running pauses:
// install it before the code under test starts.
class ScopedPauseHook {
public:
    using Hook = std::function<void(std::chrono::milliseconds)>;
    explicit ScopedPauseHook(Hook hook);
    ~ScopedPauseHook();
    ScopedPauseHook(ScopedPauseHook const&) = delete;
    ScopedPauseHook& operator=(ScopedPauseHook const&) = delete;

private:
    Hook previous_;
};

}   // namespace sablo::core
