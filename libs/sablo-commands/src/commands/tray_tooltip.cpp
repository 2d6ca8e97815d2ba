#include <fmt/format.h>

#include "commands/commands.hpp"

namespace sablo::commands {

asio::awaitable<ordered_json> update_tray_tooltip(Context& ctx, Args const& args)
{
    auto const connected = args.required<bool>("connected");
    auto const transferring = args.optional<std::pair<std::uint32_t, std::uint32_t>>("transferring");

    // The tray must follow the page: a tooltip frozen at start-up would say "not connected" while a
    // player is open and a transfer runs.
    std::string text;
    if (transferring && transferring->second != 0)
        text = fmt::format("sablo - 正在传输 ({}/{})", transferring->first, transferring->second);
    else if (connected)
        text = "sablo - 已连接 Rio S-Series";
    else
        text = "sablo - 未连接设备";
    ctx.tray.set_tooltip(std::move(text));
    co_return nullptr;
}

}   // namespace sablo::commands
