#include "commands/commands.hpp"

namespace sablo::commands {

asio::awaitable<ordered_json> close_device(Context& ctx, Args const&)
{
    {
        auto device = co_await ctx.state.device->lock();
        // dropped under the lock, so no operation can still be using it
        device.replace(nullptr);
    }
    ctx.state.clear_song_cache();
    co_return nullptr;
}

asio::awaitable<ordered_json> is_connected(Context& ctx, Args const&)
{
    auto const device = co_await ctx.state.device->lock();
    co_return device.is_open();
}

}  // namespace sablo::commands
