#include <fmt/format.h>

#include "device_lookups.hpp"
#include "errors.hpp"
#include "methods/methods.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/error.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

asio::awaitable<OwnedResponse> download(core::Transport& transport, core::MemUnit mem_unit,
                                        std::uint32_t file_no, std::uint64_t size,
                                        AnswerRoom const& answer_room)
{
    if (answer_room && !answer_room(size))
        co_return OwnedResponse::text(http::status::service_unavailable, std::string(kAnswersBusy));
    std::string failure;
    try {
        auto file = co_await core::download_file(transport, mem_unit, file_no);
        co_return OwnedResponse::text(http::status::ok, std::string(file.data.begin(), file.data.end()))
            .with_header("Content-Type", "audio/mpeg");
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    co_return OwnedResponse::text(http::status::internal_server_error, failed(Failed::download, failure));
}

asio::awaitable<OwnedResponse> unit_song(core::Transport& transport, node::UnitSong const& song,
                                         ListingCache const& cache, AnswerRoom const& answer_room)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(unit_folder_path(song.mem_unit));
    auto const found = co_await find_song(transport, song.mem_unit, song.file_name, listed);
    if (!found) co_return OwnedResponse::text(http::status::not_found, std::string(kFileNotFound));
    auto response = co_await download(transport, song.mem_unit, found->file_no, found->size, answer_room);
    co_return response;
}

asio::awaitable<OwnedResponse> all_songs_song(core::Transport& transport, node::AllSongsSong const& song,
                                              ListingCache const& cache, AnswerRoom const& answer_room)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(all_songs_path());
    auto const found = co_await find_any_unit_song(transport, song.file_name, listed);
    if (!found) co_return OwnedResponse::text(http::status::not_found, std::string(kFileNotFound));
    auto response =
        co_await download(transport, found->mem_unit, found->song.file_no, found->song.size, answer_room);
    co_return response;
}

asio::awaitable<OwnedResponse> playlist_song(core::Transport& transport, node::PlaylistSong const& song,
                                             ListingCache const& cache, AnswerRoom const& answer_room)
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
    if (!failure.empty())
        co_return OwnedResponse::text(http::status::internal_server_error,
                                      failed(Failed::read_playlist, failure));
    auto const found = find_member(playlist_members(songs), song.file_name,
                                   cache.listed_names(playlist_folder_path(song.playlist)));
    if (!found) co_return OwnedResponse::text(http::status::not_found, std::string(kSongNotFound));
    auto response = co_await download(transport, songs[*found].mem_unit, songs[*found].song.file_no,
                                      songs[*found].song.size, answer_room);
    co_return response;
}

asio::awaitable<OwnedResponse> routed(DavNode const& node, core::Transport& transport, ListingCache& cache,
                                      AnswerRoom const& answer_room)
{
    if (auto const* song = std::get_if<node::UnitSong>(&node)) {
        auto response = co_await unit_song(transport, *song, cache, answer_room);
        co_return response;
    }
    if (auto const* song = std::get_if<node::PlaylistSong>(&node)) {
        auto response = co_await playlist_song(transport, *song, cache, answer_room);
        co_return response;
    }
    if (auto const* song = std::get_if<node::AllSongsSong>(&node)) {
        auto response = co_await all_songs_song(transport, *song, cache, answer_room);
        co_return response;
    }
    co_return OwnedResponse::text(http::status::forbidden, not_supported_here("GET"));
}

}   // namespace

asio::awaitable<OwnedResponse> handle_get(std::string const& url, core::DeviceSlot& device,
                                          ListingCache& cache, StopFlag const* stopped,
                                          AnswerRoom const& answer_room)
{
    auto response = co_await with_player(url, device, cache, stopped,
                                         [&](DavNode const& node, core::Transport& transport) {
                                             return routed(node, transport, cache, answer_room);
                                         });
    co_return response;
}

}   // namespace sablo::webdav
