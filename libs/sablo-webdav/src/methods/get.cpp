/*
 * Answers GET and HEAD for a song reached through its unit, through a playlist or through the
 * folder of all songs. routed picks the lookup for the node, the lookup turns the name into a
 * Reached, and answer goes on from there for the three alike: conditions first, then HEAD, then
 * the room for the body, then the download. The lookups are given the names the folder was listed
 * under, so that a URL taken from a listing leads to the song it was shown for.
 */
#include <fmt/format.h>

#include "conditions.hpp"
#include "current_tag.hpp"
#include "device_lookups.hpp"
#include "errors.hpp"
#include "methods/methods.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/error.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

// The song a URL reaches: its unit and what its record says of its version.
struct Reached {
    // Kept beside the stamp because a download needs both the unit and the file number, and the
    // number is taken from the stamp.
    core::MemUnit mem_unit = 0;
    FileStamp stamp;
};

// A template, so that the lookups can pass whatever record type they found, as long as song_stamp
// takes it.
template <class Record>
Reached reached(core::MemUnit mem_unit, Record const& record, ListingCache& cache)
{
    return {mem_unit, song_stamp(mem_unit, record, cache)};
}

// A song's answer names its length, so a client shows its size and progress, and its version as
// a listing does.
OwnedResponse song_answer(OwnedResponse response, FileStamp const& stamp, std::uint64_t length)
{
    // The length comes as an argument of its own because its source differs: HEAD passes the size
    // in the record, GET the count of bytes it read, which has to match the body sent.
    return std::move(response)
        .with_header("Content-Type", "audio/mpeg")
        .with_header("Content-Length", fmt::format("{}", length))
        .with_header("ETag", file_etag(stamp))
        .with_header("Last-Modified", file_last_modified(stamp));
}

// HEAD answers from the record alone, with the head GET gives: the song is not read.
asio::awaitable<OwnedResponse> answer(core::Transport& transport, Reached const& song,
                                      GetRequest const& request)
{
    // Comes first so that a request whose conditions fail costs neither room nor a read, and so
    // that HEAD and GET agree on it.
    if (auto unmet = unmet_conditions(request.headers, file_etag(song.stamp), Access::read))
        co_return std::move(*unmet);
    if (request.head)
        co_return song_answer(OwnedResponse::empty(http::status::ok), song.stamp, song.stamp.size);
    // Asked before the download with the size from the record, so a refused song is never read
    // into memory. An empty answer_room sets no limit. HEAD has returned by now, as it brings no
    // body.
    if (request.answer_room && !request.answer_room(song.stamp.size))
        co_return OwnedResponse::text(http::status::service_unavailable, std::string(kAnswersBusy));
    std::string failure;
    try {
        auto file = co_await core::download_file(transport, song.mem_unit, song.stamp.file_no);
        auto const length = file.data.size();
        // The bytes are copied into the body, so for a moment the song is in memory twice: a song
        // of 5,000,000 bytes takes about 10,000,000 here.
        co_return song_answer(
            OwnedResponse::text(http::status::ok, std::string(file.data.begin(), file.data.end())),
            song.stamp, length);
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    co_return OwnedResponse::text(http::status::internal_server_error, failed(Failed::download, failure));
}

asio::awaitable<OwnedResponse> unit_song(core::Transport& transport, node::UnitSong const& song,
                                         ListingCache& cache, GetRequest const& request)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(unit_folder_path(song.mem_unit));
    auto const found = co_await find_song(transport, song.mem_unit, song.file_name, listed);
    if (!found) co_return OwnedResponse::text(http::status::not_found, std::string(kFileNotFound));
    auto response = co_await answer(transport, reached(song.mem_unit, *found, cache), request);
    co_return response;
}

// The folder gathers songs of both units, so the lookup also says which unit the song is on, and
// the download goes there.
asio::awaitable<OwnedResponse> all_songs_song(core::Transport& transport, node::AllSongsSong const& song,
                                              ListingCache& cache, GetRequest const& request)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(all_songs_path());
    auto const found = co_await find_any_unit_song(transport, song.file_name, listed);
    if (!found) co_return OwnedResponse::text(http::status::not_found, std::string(kFileNotFound));
    auto response = co_await answer(transport, reached(found->mem_unit, found->song, cache), request);
    co_return response;
}

// Works in two steps: the playlist's name is looked up among the playlists, then the song's name
// among the playlist's entries. Each step uses the names listed for its own folder, and each has
// its own 404 text.
asio::awaitable<OwnedResponse> playlist_song(core::Transport& transport, node::PlaylistSong const& song,
                                             ListingCache& cache, GetRequest const& request)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(playlists_path());
    auto const playlist = co_await find_playlist(transport, song.playlist, listed);
    if (!playlist) co_return OwnedResponse::text(http::status::not_found, std::string(kPlaylistNotFound));
    std::vector<core::LocatedSong> songs;
    std::string failure;
    try {
        songs = co_await core::list_playlist_songs(transport, playlist->file_no, playlist->mem_unit);
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    // A playlist that could not be read is a 500. Without this check the empty songs would turn
    // the failure into a missing song.
    if (!failure.empty())
        co_return OwnedResponse::text(http::status::internal_server_error,
                                      failed(Failed::read_playlist, failure));
    // The result is an index into the members and is used on songs below, so playlist_members has
    // to give one member for each song, in the same order.
    auto const found = find_member(playlist_members(songs), song.file_name,
                                   cache.listed_names(playlist_folder_path(song.playlist)));
    if (!found) co_return OwnedResponse::text(http::status::not_found, std::string(kSongNotFound));
    // The unit is the song's own and not the playlist's, since the two can differ.
    auto response =
        co_await answer(transport, reached(songs[*found].mem_unit, songs[*found].song, cache), request);
    co_return response;
}

asio::awaitable<OwnedResponse> routed(DavNode const& node, core::Transport& transport, ListingCache& cache,
                                      GetRequest const& request)
{
    if (auto const* song = std::get_if<node::UnitSong>(&node)) {
        auto response = co_await unit_song(transport, *song, cache, request);
        co_return response;
    }
    if (auto const* song = std::get_if<node::PlaylistSong>(&node)) {
        auto response = co_await playlist_song(transport, *song, cache, request);
        co_return response;
    }
    if (auto const* song = std::get_if<node::AllSongsSong>(&node)) {
        auto response = co_await all_songs_song(transport, *song, cache, request);
        co_return response;
    }
    // Folders end here: a listing is had by PROPFIND, not by GET.
    co_return OwnedResponse::text(http::status::forbidden, not_supported_here("GET"));
}

}   // namespace

asio::awaitable<OwnedResponse> handle_get(std::string const& url, GetRequest const& request,
                                          core::DeviceSlot& device, ListingCache& cache,
                                          StopFlag const* stopped)
{
    auto response = co_await with_player(url, device, cache, stopped,
                                         [&](DavNode const& node, core::Transport& transport) {
                                             return routed(node, transport, cache, request);
                                         });
    co_return response;
}

}   // namespace sablo::webdav
