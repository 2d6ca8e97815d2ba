#include "sablo/core/event_loop.hpp"

#include <optional>

namespace sablo::core {
namespace {

ScopedPauseHook::Hook& pause_hook()
{
    static ScopedPauseHook::Hook hook;
    return hook;
}

}   // namespace

asio::io_context& event_loop()
{
    // Never destroyed: the detached async-executor thread is still inside run() while the
    // process exits, and a destroyed context under it is a use after free.
    static auto* context = new asio::io_context;
    return *context;
}

void drive_event_loop_forever()
{
    auto& context = event_loop();
    auto const work = asio::make_work_guard(context);
    for (;;) {
        context.run();
        context.restart();
    }
}

asio::awaitable<void> pause(std::chrono::milliseconds duration)
{
    if (auto const& hook = pause_hook()) {
        hook(duration);
        co_return;
    }
    asio::steady_timer timer(event_loop(), duration);
    co_await timer.async_wait(asio::use_awaitable);
}

ScopedPauseHook::ScopedPauseHook(Hook hook) : previous_(std::exchange(pause_hook(), std::move(hook))) {}

ScopedPauseHook::~ScopedPauseHook()
{
    pause_hook() = std::move(previous_);
}

}   // namespace sablo::core
