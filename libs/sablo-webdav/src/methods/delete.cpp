/*
 * Deletes what a URL names: a song of one unit, a playlist, or a song's place in a playlist.
 * handle_delete gets its turn with the player from with_player, conditional checks the request's
 * conditions for those three kinds of node, and routed picks the coroutine that does the work.
 * Names are looked up with the help of those the folder was listed under, and once the player has
 * changed, the cache drops the listings and names that no longer hold. A SabloError caught around
 * the change becomes a 500 with its message.
 */
#include "current_tag.hpp"
#include "device_lookups.hpp"
#include "errors.hpp"
#include "methods/methods.hpp"
#include "remove_from_playlist.hpp"
#include "sablo/core/api/confirmed_delete.hpp"
#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/error.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

// Frees the song's record on its unit. The name is turned into a file number first, since both the
// delete and the cache go by unit and number; a name that gives none is a 404 and leaves the cache
// as it was.
asio::awaitable<OwnedResponse> unit_song(core::Transport& transport, node::UnitSong const& song,
                                         ListingCache& cache)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(unit_folder_path(song.mem_unit));
    auto const file_no = co_await find_song_file_no(transport, song.mem_unit, song.file_name, listed);
    if (!file_no) co_return OwnedResponse::text(http::status::not_found, std::string(kFileNotFound));
    std::string failure;
    try {
        core::SongToFree const one[] = {{{*file_no, song.mem_unit}}};
        auto const outcomes = co_await core::free_songs(transport, one);
        // A failure can come back in the song's outcome or be thrown as a SabloError. Both end up
        // in failure, so the cache is refreshed below in either case.
        if (outcomes.front().error) failure = outcomes.front().error->what();
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    // the delete also takes the song out of playlists on both units, so any listing may be stale,
    // also when a later step failed after some of them changed
    cache.clear();
    cache_invalidate_path(cache, unit_folder_path(song.mem_unit));
    cache.songs_changed(song.mem_unit);
    if (!failure.empty())
        co_return OwnedResponse::text(http::status::internal_server_error,
                                      failed(Failed::delete_song, failure));
    // Reached on success alone: after a failed delete the song may still be there, and its listed
    // name has to go on reaching it.
    cache.forget_file(song.mem_unit, *file_no);
    cache.forget_name(unit_folder_path(song.mem_unit), song.file_name);
    co_return OwnedResponse::empty(http::status::no_content);
}

// Two playlists can share a name, so the delete goes by the unit and file number that
// find_playlist settles on with the listed names, not by the name itself.
asio::awaitable<OwnedResponse> playlist_folder(core::Transport& transport, std::string const& name,
                                               ListingCache& cache)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(playlists_path());
    auto const found = co_await find_playlist(transport, name, listed);
    if (!found) co_return OwnedResponse::text(http::status::not_found, std::string(kPlaylistNotFound));
    std::string failure;
    try {
        co_await core::confirmed_delete(transport, found->mem_unit, found->file_no);
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    if (!failure.empty())
        co_return OwnedResponse::text(http::status::internal_server_error,
                                      failed(Failed::delete_playlist, failure));
    // The playlist showed in two listings, its own folder and the folder that holds it, so both
    // are dropped along with its record and its name.
    cache_invalidate_path(cache, playlist_folder_path(name));
    cache_invalidate_path(cache, playlists_path());
    cache.forget_file(found->mem_unit, found->file_no);
    cache.forget_name(playlists_path(), name);
    co_return OwnedResponse::empty(http::status::no_content);
}

asio::awaitable<OwnedResponse> playlist_song(core::Transport& transport, node::PlaylistSong const& song,
                                             ListingCache& cache)
{
    // an entry the share took out, or whose song went, answers as a missing song does
    auto const listed = cache.listed_names(playlist_folder_path(song.playlist));
    // A name marked gone or freed stops here, before remove_from_playlist could match it to
    // another entry.
    if (auto const held = listed.find(song.file_name);
        held != listed.end() && (held->second.gone || held->second.freed))
        co_return OwnedResponse::text(http::status::not_found, std::string(kSongNotFound));
    Removal removal;
    std::string failure;
    try {
        removal = co_await remove_from_playlist(transport, song.playlist, song.file_name, cache);
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    // Checked before removed: after a throw removal is still empty, and would pass for a missing
    // song, a 404 without a text.
    if (!failure.empty())
        co_return OwnedResponse::text(http::status::internal_server_error,
                                      failed(Failed::remove_reference, failure));
    auto const& removed = removal.removed;
    if (!removed) co_return OwnedResponse::text(http::status::not_found, std::move(removal.missing));
    auto const folder = playlist_folder_path(song.playlist);
    cache_invalidate_path(cache, folder);
    // This tests for presence, not value: occurrence counts from 0, so the first entry of a song,
    // with occurrence 0, takes this branch too. If a playlist holds song 12 twice and one entry
    // goes, the other stays, so the cache is told which place was emptied and the song's other
    // names are kept.
    if (removed->occurrence) {
        cache.entry_removed(folder, song.file_name, removed->song, *removed->occurrence);
        co_return OwnedResponse::empty(http::status::no_content);
    }
    // The requested name is dropped by itself because listed may not contain it. The loop below
    // walks the names taken before the removal, so forgetting names in the cache does not disturb
    // it.
    cache.forget_name(folder, song.file_name);
    // every entry of the song went, so every name the folder listed for it goes too
    for (auto const& [name, held] : listed)
        if (RecordKey{held.mem_unit, held.file_no} == removed->song) cache.forget_name(folder, name);
    co_return OwnedResponse::empty(http::status::no_content);
}

// The pointers from get_if lead into node, which with_player keeps until the route is done.
asio::awaitable<OwnedResponse> routed(DavNode const& node, core::Transport& transport, ListingCache& cache)
{
    if (auto const* song = std::get_if<node::UnitSong>(&node)) {
        auto response = co_await unit_song(transport, *song, cache);
        co_return response;
    }
    if (auto const* folder = std::get_if<node::PlaylistFolder>(&node)) {
        auto response = co_await playlist_folder(transport, folder->name, cache);
        co_return response;
    }
    if (auto const* song = std::get_if<node::PlaylistSong>(&node)) {
        auto response = co_await playlist_song(transport, *song, cache);
        co_return response;
    }
    if (std::holds_alternative<node::AllSongsFolder>(node) ||
        std::holds_alternative<node::AllSongsSong>(node))
        co_return OwnedResponse::text(http::status::forbidden, std::string(kAllSongsReadOnly));
    co_return OwnedResponse::text(http::status::forbidden, not_supported_here("DELETE"));
}

// A DELETE whose conditions fail deletes nothing.
asio::awaitable<OwnedResponse> conditional(DavNode const& node, RequestHeaders const& headers,
                                           core::Transport& transport, ListingCache& cache)
{
    // a path DELETE refuses is refused whatever the conditions say
    bool const served = std::holds_alternative<node::UnitSong>(node) ||
                        std::holds_alternative<node::PlaylistFolder>(node) ||
                        std::holds_alternative<node::PlaylistSong>(node);
    // The conditions are checked under the same hold on the player as the delete, so no other
    // request that waits for the player can change the record in between.
    if (served)
        if (auto unmet = co_await unmet_for_change(node, headers, false, transport, cache))
            co_return std::move(*unmet);
    auto response = co_await routed(node, transport, cache);
    co_return response;
}

}   // namespace

asio::awaitable<OwnedResponse> handle_delete(std::string const& url, RequestHeaders const& headers,
                                             core::DeviceSlot& device, ListingCache& cache,
                                             StopFlag const* stopped)
{
    auto response = co_await with_player(url, device, cache, stopped,
                                         [&](DavNode const& node, core::Transport& transport) {
                                             return conditional(node, headers, transport, cache);
                                         });
    co_return response;
}

}   // namespace sablo::webdav
