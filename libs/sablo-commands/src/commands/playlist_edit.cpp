#include "commands/commands.hpp"
#include "sablo/core/api/playlist.hpp"

namespace sablo::commands {

asio::awaitable<ordered_json> create_playlist(Context& ctx, Args const& args)
{
    auto name = args.required<std::string>("name");
    auto const unit = args.required<std::uint8_t>("memUnit");

    auto device = co_await ctx.state.device->lock();
    auto const playlist = co_await core::create_playlist(device.transport(), std::move(name), unit);
    co_return playlist.file_no;
}

asio::awaitable<ordered_json> add_song_to_playlist(Context& ctx, Args const& args)
{
    auto const song_file_no = args.required<std::uint32_t>("songFileNo");
    auto const song_unit = args.required<std::uint8_t>("songMemUnit");
    auto const playlist_file_no = args.required<std::uint32_t>("playlistFileNo");
    auto const playlist_unit = args.required<std::uint8_t>("playlistMemUnit");

    auto device = co_await ctx.state.device->lock();
    co_await core::add_to_playlist(device.transport(), song_file_no, song_unit, playlist_file_no,
                                   playlist_unit);
    co_return nullptr;
}

}   // namespace sablo::commands
