#include <optional>
#include <span>

#include "commands/commands.hpp"
#include "commands/player_watch.hpp"
#include "commands/song_outcomes.hpp"
#include "commands/views_drop.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/commands/listed_song_input.hpp"
#include "sablo/commands/progress.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/api/playlist_add.hpp"

namespace sablo::commands {
namespace {

// Appends the songs the page listed to one playlist under one hold of the player. Each song gets
// its outcome; a refused playlist, a failed read or rewrite, or a player gone is every song's.
asio::awaitable<ordered_json> add_listed_songs(Context& ctx, std::vector<ListedSongInput> songs,
                                               core::SongRef playlist,
                                               std::optional<core::ListedPlaylist> listed_playlist)
{
    auto const total = songs.size();
    std::vector<std::optional<std::string>> failures(total);
    {
        // one rewrite of the playlist for the whole batch: a quitting application waits for it
        auto const pass = ctx.state.exit_gate->enter();
        if (pass.stopping()) {
            failures.assign(total, std::string(core::kQuitNotTried));
            co_return song_outcomes_json(songs, failures);
        }
        ViewsDrop const changed(ctx.state, ViewsDrop::Scope::Playlists);
        auto device = co_await ctx.state.device->lock();
        emit_playlist_add_progress(ctx.events, 0, total);
        // ends the batch at once when the player leaves, past the core's retries
        PlayerWatch watch(device.transport(), {});
        std::vector<core::SongToAdd> to_add;
        to_add.reserve(total);
        for (auto const& song : songs)
            to_add.push_back({{song.file_no, song.mem_unit}, song.listed});
        std::optional<std::string> failure;
        try {
            auto const outcomes =
                co_await core::add_songs_to_playlist(watch, to_add, playlist, std::move(listed_playlist));
            for (std::size_t i = 0; i < total; ++i)
                if (outcomes[i].error) failures[i] = err_string(*outcomes[i].error);
        } catch (core::SabloError const& e) {
            // lost before the playlist's rewrite was asked for, the player holds what it held;
            // after, it may hold the songs added or not
            failure = watch.lost() ? std::string(watch.gone_text()) : err_string(e);
        } catch (PlayerGone const&) {
            failure = std::string(watch.gone_text());
        }
        if (failure)
            for (auto& song_failure : failures)
                song_failure = *failure;
        emit_playlist_add_progress(ctx.events, total, total);
    }
    co_return song_outcomes_json(songs, failures);
}

}   // namespace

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
    auto songs = args.optional<std::vector<ListedSongInput>>("songs");
    std::optional<core::SongToAdd> song;
    if (!songs) {
        auto const file_no = args.required<std::uint32_t>("songFileNo");
        auto const mem_unit = args.required<core::MemUnit>("songMemUnit");
        song = core::SongToAdd{{file_no, mem_unit}, args.optional<core::ListedSong>("listed")};
    }
    auto const playlist_file_no = args.required<std::uint32_t>("playlistFileNo");
    auto const playlist_mem_unit = args.required<core::MemUnit>("playlistMemUnit");
    auto listed_playlist = args.optional<core::ListedPlaylist>("listedPlaylist");
    core::SongRef const playlist{playlist_file_no, playlist_mem_unit};

    if (songs)
        co_return co_await add_listed_songs(ctx, std::move(*songs), playlist, std::move(listed_playlist));
    ViewsDrop const changed(ctx.state, ViewsDrop::Scope::Playlists);
    auto device = co_await ctx.state.device->lock();
    auto const outcomes = co_await core::add_songs_to_playlist(device.transport(), std::span(&*song, 1),
                                                               playlist, std::move(listed_playlist));
    if (outcomes.front().error) throw *outcomes.front().error;
    co_return nullptr;
}

}   // namespace sablo::commands
