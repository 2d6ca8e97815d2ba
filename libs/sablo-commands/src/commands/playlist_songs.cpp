#include "commands/commands.hpp"
#include "commands/player_watch.hpp"
#include "commands/views_drop.hpp"
#include "sablo/commands/song_info.hpp"
#include "sablo/core/api/playlist.hpp"

namespace sablo::commands {

asio::awaitable<ordered_json> list_playlist_songs(Context& ctx, Args const& args)
{
    auto const file_no = args.required<std::uint32_t>("playlistFileNo");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");

    std::vector<core::LocatedSong> located;
    {
        auto device = co_await ctx.state.device->lock();
        located = co_await core::list_playlist_songs(device.transport(), file_no, mem_unit);
    }
    std::vector<SongInfo> songs;
    songs.reserve(located.size());
    for (auto const& [song, song_unit] : located) {
        // bit_rate as the library hands it out, in kbit/s: the playlist view shows no bit rate
        songs.push_back({song.file_no, song.size, song.time, song.name, song.title, song.artist, song.album,
                         song.bit_rate, song_unit});
    }
    co_return songs;
}

asio::awaitable<ordered_json> repair_playlist_encoding(Context& ctx, Args const& args)
{
    auto const file_no = args.required<std::uint32_t>("playlistFileNo");
    auto const mem_unit = args.required<core::MemUnit>("playlistMemUnit");

    // a card that keeps titles stores a copy and frees the old one after: quitting waits for both
    auto const pass = ctx.state.exit_gate->enter_whole();
    ViewsDrop const changed(ctx.state, ViewsDrop::Scope::Playlists);
    auto device = co_await ctx.state.device->lock();
    PlayerWatch watch(device.transport(), {});
    auto const kept_under =
        co_await watched_change(watch, core::repair_playlist_encoding(watch, file_no, mem_unit));
    if (kept_under != file_no) ctx.state.other_views->song_replaced(mem_unit, file_no, kept_under);
    co_return nullptr;
}

}   // namespace sablo::commands
