#include "commands/commands.hpp"
#include "commands/views_drop.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/api/playlist.hpp"

namespace sablo::commands {

asio::awaitable<ordered_json> create_playlist(Context& ctx, Args const& args)
{
    auto name = args.required<std::string>("name");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    // such a name would list as the playlists' folder or the one above it
    if (name.empty() || name == "." || name == "..")
        throw invalid_argument("create_playlist", "name", "歌单名不能是空的、\".\" 或 \"..\"");

    ViewsDrop const changed(ctx.state, ViewsDrop::Scope::Playlists);
    auto device = co_await ctx.state.device->lock();
    auto const playlist = co_await core::create_playlist(device.transport(), std::move(name), mem_unit);
    co_return playlist.file_no;
}

asio::awaitable<ordered_json> add_song_to_playlist(Context& ctx, Args const& args)
{
    auto const song_file_no = args.required<std::uint32_t>("songFileNo");
    auto const song_mem_unit = args.required<core::MemUnit>("songMemUnit");
    auto const playlist_file_no = args.required<std::uint32_t>("playlistFileNo");
    auto const playlist_mem_unit = args.required<core::MemUnit>("playlistMemUnit");
    auto const listed = args.optional<core::ListedSong>("listed");

    ViewsDrop const changed(ctx.state, ViewsDrop::Scope::Playlists);
    auto device = co_await ctx.state.device->lock();
    if (listed) co_await core::check_listed_song(device.transport(), song_mem_unit, song_file_no, *listed);
    co_await core::check_song_held(device.transport(), song_file_no, song_mem_unit);
    co_await core::add_to_playlist(device.transport(), song_file_no, song_mem_unit, playlist_file_no,
                                   playlist_mem_unit);
    co_return nullptr;
}

}   // namespace sablo::commands
