/*
 * Works out the entity tag of what a share URL reaches at the moment, and holds the conditions of
 * a PUT or DELETE against it. unmet_for_change asks current_tag, which passes songs on to
 * song_tag, takes the tags of changeable folders from the cache and those of the two fixed folders
 * from their path. A song is looked up on the player by the names last listed for its folder, and
 * song_stamp joins its record to the cache's count of frees before file_etag writes the tag.
 */
#include "current_tag.hpp"

#include <fmt/format.h>
#include <boost/beast/http/status.hpp>

#include "conditions.hpp"
#include "device_lookups.hpp"
#include "errors.hpp"
#include "member_names.hpp"
#include "sablo/core/error.hpp"

namespace sablo::webdav {
namespace {

namespace http = boost::beast::http;

asio::awaitable<std::optional<std::string>> song_tag(core::Transport& transport, DavNode const& node,
                                                     ListingCache& cache)
{
    if (auto const* song = std::get_if<node::UnitSong>(&node)) {
        // named: g++ 12 destroys a temporary of a co_await's operand twice
        auto const listed = cache.listed_names(unit_folder_path(song->mem_unit));
        auto const found = co_await find_song(transport, song->mem_unit, song->file_name, listed);
        if (!found) co_return std::nullopt;
        co_return file_etag(song_stamp(song->mem_unit, *found, cache));
    }
    if (auto const* song = std::get_if<node::AllSongsSong>(&node)) {
        auto const listed = cache.listed_names(all_songs_path());
        auto const found = co_await find_any_unit_song(transport, song->file_name, listed);
        if (!found) co_return std::nullopt;
        co_return file_etag(song_stamp(found->mem_unit, found->song, cache));
    }
    // std::get throws for a node of another kind, so song_tag may be called only with the three
    // song kinds that current_tag lets through.
    auto const& song = std::get<node::PlaylistSong>(node);
    auto const listed = cache.listed_names(playlists_path());
    auto const playlist = co_await find_playlist(transport, song.playlist, listed);
    if (!playlist) co_return std::nullopt;
    auto const songs = co_await core::list_playlist_songs(transport, playlist->file_no, playlist->mem_unit);
    // The song is matched by the names listed for the playlist's own folder, the playlist above by
    // those of the folder holding it. playlist_members gives one member per song in the same
    // order, so the index found fits `songs` too.
    auto const found = find_member(playlist_members(songs), song.file_name,
                                   cache.listed_names(playlist_folder_path(song.playlist)));
    if (!found) co_return std::nullopt;
    co_return file_etag(song_stamp(songs[*found].mem_unit, songs[*found].song, cache));
}

// The tag of what the URL reaches now; nothing when it reaches nothing. Throws SabloError when a
// playlist cannot be read.
asio::awaitable<std::optional<std::string>> current_tag(DavNode const& node, core::Transport& transport,
                                                        ListingCache& cache)
{
    if (std::holds_alternative<node::UnitSong>(node) || std::holds_alternative<node::AllSongsSong>(node) ||
        std::holds_alternative<node::PlaylistSong>(node)) {
        auto tag = co_await song_tag(transport, node, cache);
        co_return tag;
    }
    if (auto const* folder = std::get_if<node::PlaylistFolder>(&node)) {
        // The player is asked only whether the playlist is still there; the tag comes from the
        // cache, and a name that reaches no playlist gets none.
        auto const listed = cache.listed_names(playlists_path());
        auto const found = co_await find_playlist(transport, folder->name, listed);
        if (!found) co_return std::nullopt;
        co_return cache.folder_stamp(playlist_folder_path(folder->name)).etag;
    }
    // From here on nothing is read from the player, so these folders have a tag even when no unit
    // answers, and a change sent with "If-None-Match: *" gets 412.
    if (auto const* folder = std::get_if<node::UnitFolder>(&node))
        co_return cache.folder_stamp(unit_folder_path(folder->mem_unit)).etag;
    if (std::holds_alternative<node::AllSongsFolder>(node))
        co_return cache.folder_stamp(all_songs_path()).etag;
    if (std::holds_alternative<node::PlaylistsRoot>(node))
        co_return cache.folder_stamp(playlists_path()).etag;
    if (std::holds_alternative<node::Root>(node)) co_return PropEntry::collection("/", "/").etag;
    if (std::holds_alternative<node::SongsRoot>(node))
        co_return PropEntry::collection(fmt::format("/{}/", kSongsName), std::string(kSongsName)).etag;
    co_return std::nullopt;
}

}   // namespace

FileStamp song_stamp(core::MemUnit mem_unit, core::Song const& song, ListingCache& cache)
{
    // Filled by position: the date goes before the length. FileStamp holds both as the same type,
    // so a swap could compile and still change the tag.
    return {song.file_no, song.size, song.mod_date, song.time, cache.record_stamp({mem_unit, song.file_no})};
}

// Must fill the same fields as the overload above: a song found through its unit's folder is
// stamped here, one found through a playlist there.
FileStamp song_stamp(core::MemUnit mem_unit, core::RioFile const& record, ListingCache& cache)
{
    return {record.file_no, record.size, record.mod_date, record.time,
            cache.record_stamp({mem_unit, record.file_no})};
}

asio::awaitable<std::optional<OwnedResponse>> unmet_for_change(DavNode const& node,
                                                               RequestHeaders const& headers, bool may_create,
                                                               core::Transport& transport,
                                                               ListingCache& cache)
{
    // Leaves before current_tag, so a request without conditions costs no extra reading of the
    // player.
    if (!headers.conditional()) co_return std::nullopt;
    std::optional<std::string> current;
    std::string failure;
    try {
        current = co_await current_tag(node, transport, cache);
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    // what cannot be read cannot be shown to be the version asked for
    if (!failure.empty())
        co_return OwnedResponse::text(http::status::internal_server_error,
                                      failed(Failed::read_playlist, failure));
    // With may_create a missing target goes on to the check: If-Match then fails with 412, while
    // "If-None-Match: *" holds and lets the PUT create the song.
    if (!current && !may_create) co_return std::nullopt;
    co_return unmet_conditions(headers, current ? std::optional<std::string_view>(*current) : std::nullopt,
                               Access::change);
}

}   // namespace sablo::webdav
