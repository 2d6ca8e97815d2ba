#include <algorithm>
#include <optional>
#include <set>
#include <span>

#include "commands/command_log.hpp"
#include "commands/commands.hpp"
#include "commands/player_watch.hpp"
#include "commands/song_outcomes.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/commands/listed_song_input.hpp"
#include "sablo/commands/progress.hpp"
#include "sablo/commands/song_info.hpp"
#include "sablo/commands/storage_info.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/api/storage.hpp"

namespace sablo::commands {
namespace {

// Frees the songs the page listed under one hold of the player, through one read of the units and
// one clean-up of the playlists for all of them. Each song gets its outcome, also when the player
// goes away half way, so the page can tell how many went.
asio::awaitable<ordered_json> delete_listed_songs(Context& ctx, std::vector<ListedSongInput> songs)
{
    auto const total = songs.size();
    std::vector<std::optional<std::string>> failures(total);
    // a song gone whose playlists were not all rewritten: deleted, with its entries told
    std::vector<std::string> notes(total);
    std::vector<bool> freed(total, false);
    {
        // Quitting waits for the whole batch: its playlists are rewritten before its first delete,
        // so a batch cut off between its deletes would leave songs whose entries are gone.
        auto const pass = ctx.state.exit_gate->enter();
        if (pass.stopping()) {
            failures.assign(total, std::string(core::kQuitNotTried));
            co_return song_outcomes_json(songs, failures);
        }
        auto device = co_await ctx.state.device->lock();
        auto& transport = device.transport();
        std::uint64_t done = 0;
        emit_delete_progress(ctx.events, done, total);
        PlayerWatch watch(transport, [&] {
            done = std::min<std::uint64_t>(done + 1, total);
            emit_delete_progress(ctx.events, done, total);
        });
        std::vector<core::SongToFree> to_free;
        to_free.reserve(total);
        for (auto const& song : songs)
            to_free.push_back({.song = {song.file_no, song.mem_unit}, .listed = song.listed});
        std::optional<std::string> failure;
        try {
            auto const outcomes = co_await core::free_songs(watch, to_free);
            for (std::size_t i = 0; i < total; ++i) {
                freed[i] = outcomes[i].freed;
                if (!outcomes[i].error) continue;
                if (freed[i])
                    notes[i] = err_string(*outcomes[i].error);
                else
                    failures[i] = err_string(*outcomes[i].error);
            }
        } catch (core::SabloError const& e) {
            // only the reads before any change fail the call: with the player gone, none was tried
            failure = watch.lost() ? std::string(kNotConnected) : err_string(e);
        } catch (PlayerGone const&) {
            failure = std::string(kNotConnected);
        }
        if (failure) {
            // the batch ended early: what the player confirmed deleted went, the rest stays
            for (std::size_t i = 0; i < total; ++i) {
                core::SongRef const song{songs[i].file_no, songs[i].mem_unit};
                freed[i] =
                    std::find(watch.deleted().begin(), watch.deleted().end(), song) != watch.deleted().end();
                if (!freed[i] && !failures[i]) failures[i] = *failure;
            }
        }
        // the song whose delete was on the wire when the player left may be gone or not
        if (auto const unanswered = watch.delete_unanswered(); unanswered && watch.lost())
            for (std::size_t i = 0; i < total; ++i)
                if (!freed[i] && core::SongRef{songs[i].file_no, songs[i].mem_unit} == *unanswered)
                    failures[i] = std::string(core::kOutcomeUnknown);
        if (done != total) emit_delete_progress(ctx.events, total, total);
    }
    // device slot released before the cache is taken: lock order. A batch that failed part way may
    // have rewritten playlists of songs it kept, so every unit it named is listed afresh.
    std::set<core::MemUnit> units;
    for (auto const& song : songs)
        units.insert(song.mem_unit);
    for (auto const mem_unit : units)
        ctx.state.invalidate_song_cache(mem_unit);
    co_return song_outcomes_json(songs, failures, notes);
}

}   // namespace

asio::awaitable<ordered_json> list_songs(Context& ctx, Args const& args)
{
    auto const mem_unit = args.required<core::MemUnit>("memUnit");

    // A fresh list is answered even when the player has gone meanwhile.
    if (auto cached = ctx.state.song_cache->fresh(mem_unit)) co_return std::move(*cached);
    auto device = co_await ctx.state.device->lock();
    auto const records = co_await core::list_files(device.transport(), mem_unit);
    auto songs = records_of_type(records, core::kTypeMpg3, mem_unit);
    // stored under the hold that read it, so a change let in after the read empties it after this
    ctx.state.song_cache->store(mem_unit, songs);
    co_return songs;
}

asio::awaitable<ordered_json> list_playlists(Context& ctx, Args const& args)
{
    auto const mem_unit = args.required<core::MemUnit>("memUnit");

    auto device = co_await ctx.state.device->lock();
    auto const records = co_await core::list_files(device.transport(), mem_unit);
    co_return records_of_type(records, core::kTypePls, mem_unit);
}

asio::awaitable<ordered_json> get_storage(Context& ctx, Args const& args)
{
    auto const mem_unit = args.required<core::MemUnit>("memUnit");

    auto device = co_await ctx.state.device->lock();
    auto storage = StorageInfo::from(co_await core::get_mem_info(device.transport(), mem_unit));
    storage.mem_unit = mem_unit;
    co_return storage;
}

asio::awaitable<ordered_json> delete_song(Context& ctx, Args const& args)
{
    if (auto songs = args.optional<std::vector<ListedSongInput>>("songs"))
        co_return co_await delete_listed_songs(ctx, std::move(*songs));
    auto const file_no = args.required<std::uint32_t>("fileNo");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    auto const listed = args.optional<core::ListedSong>("listed");

    core::FreeOutcome outcome;
    {
        // its entries go before the song does: quitting waits for both
        auto const pass = ctx.state.exit_gate->enter_whole();
        auto device = co_await ctx.state.device->lock();
        auto& transport = device.transport();
        core::SongToFree const song{.song = {file_no, mem_unit}, .listed = listed};
        auto outcomes = co_await core::free_songs(transport, std::span(&song, 1));
        outcome = std::move(outcomes.front());
    }
    // device slot released before the cache is taken: lock order
    if (outcome.freed)
        ctx.state.invalidate_song_cache(mem_unit);
    else if (outcome.entries_out || outcome.entries_unknown)
        ctx.state.playlists_changed();
    // a song gone reads as deleted; the entries its playlists kept go at the player's next open
    if (outcome.error && !outcome.freed) throw *outcome.error;
    if (outcome.error) command_log().warn("delete_song: {}", outcome.error->what());
    co_return nullptr;
}

}   // namespace sablo::commands
