#include "propfind_listing.hpp"

#include <fmt/format.h>

#include "device_lookups.hpp"
#include "errors.hpp"
#include "member_names.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/error.hpp"

namespace sablo::webdav {
namespace {

std::string songs_path(std::string_view folder)
{
    return fmt::format("/{}/{}/", kSongsName, folder);
}

// The songs of a folder, each under its own name.
void add_songs(Listing& listing, std::string_view path, std::vector<core::RioFile const*> const& songs)
{
    std::vector<Member> members;
    members.reserve(songs.size());
    for (auto const* song : songs)
        members.push_back({rio_name_to_filename(song->name), song->file_no});
    auto const names = unique_names(members);
    listing.children.reserve(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i)
        listing.children.push_back(PropEntry::file(fmt::format("{}{}", path, names[i]), names[i],
                                                   songs[i]->size, songs[i]->file_no));
}

std::vector<core::RioFile const*> of_type(std::vector<core::RioFile> const& records, std::uint32_t type)
{
    std::vector<core::RioFile const*> kept;
    for (auto const& record : records)
        if (record.type == type) kept.push_back(&record);
    return kept;
}

asio::awaitable<Listing> unit_folder(core::Transport& transport, core::MemUnit mem_unit)
{
    auto const folder = unit_folder_name(mem_unit);
    auto const path = songs_path(folder);
    Listing listing{PropEntry::collection(path, std::string(folder)), {}};
    auto const records = co_await core::list_files(transport, mem_unit);
    add_songs(listing, path, of_type(records, core::kTypeMpg3));
    co_return listing;
}

asio::awaitable<Listing> all_songs(core::Transport& transport)
{
    auto const path = songs_path(kAllSongsName);
    Listing listing{PropEntry::collection(path, std::string(kAllSongsName)), {}};
    auto const internal =
        (co_await try_list_files(transport, core::kInternalMemory)).value_or(std::vector<core::RioFile>{});
    auto const sd =
        (co_await try_list_files(transport, core::kSdCard)).value_or(std::vector<core::RioFile>{});
    auto songs = of_type(internal, core::kTypeMpg3);
    auto const sd_songs = of_type(sd, core::kTypeMpg3);
    songs.insert(songs.end(), sd_songs.begin(), sd_songs.end());
    add_songs(listing, path, songs);
    co_return listing;
}

asio::awaitable<Listing> unit_song(core::Transport& transport, node::UnitSong const& song)
{
    auto const records = co_await core::list_files(transport, song.mem_unit);
    auto const songs = of_type(records, core::kTypeMpg3);
    std::vector<Member> members;
    members.reserve(songs.size());
    for (auto const* record : songs)
        members.push_back({rio_name_to_filename(record->name), record->file_no});
    auto const found = find_member(members, song.file_name);
    if (!found) throw file_not_found(song.file_name);
    co_return Listing{PropEntry::file(songs_path(unit_folder_name(song.mem_unit)) + song.file_name,
                                      song.file_name, songs[*found]->size, songs[*found]->file_no),
                      {}};
}

asio::awaitable<Listing> playlists(core::Transport& transport)
{
    Listing listing{PropEntry::collection(fmt::format("/{}/", kPlaylistsName), std::string(kPlaylistsName)),
                    {}};
    auto const found = co_await list_playlists(transport);
    std::vector<Member> members;
    members.reserve(found.size());
    for (auto const& playlist : found)
        members.push_back({playlist.name, playlist.file_no});
    for (auto const& name : unique_names(members))
        listing.children.push_back(PropEntry::collection(fmt::format("/{}/{}/", kPlaylistsName, name), name));
    co_return listing;
}

asio::awaitable<std::vector<core::LocatedSong>> playlist_songs(core::Transport& transport,
                                                               std::string const& name)
{
    auto const playlist = co_await find_playlist(transport, name);
    if (!playlist) throw playlist_not_found(name);
    auto songs = co_await core::list_playlist_songs(transport, playlist->file_no, playlist->mem_unit);
    co_return songs;
}

asio::awaitable<Listing> playlist_folder(core::Transport& transport, std::string const& name)
{
    auto const path = fmt::format("/{}/{}/", kPlaylistsName, name);
    Listing listing{PropEntry::collection(path, name), {}};
    auto const songs = co_await playlist_songs(transport, name);
    auto const names = unique_names(playlist_members(songs));
    for (std::size_t i = 0; i < songs.size(); ++i)
        listing.children.push_back(
            PropEntry::file(path + names[i], names[i], songs[i].song.size, songs[i].song.file_no));
    co_return listing;
}

asio::awaitable<Listing> playlist_song(core::Transport& transport, node::PlaylistSong const& song)
{
    auto const songs = co_await playlist_songs(transport, song.playlist);
    auto const found = find_member(playlist_members(songs), song.file_name);
    if (!found) throw song_not_found(song.file_name);
    auto const& located = songs[*found];
    co_return Listing{PropEntry::file(fmt::format("/{}/{}/{}", kPlaylistsName, song.playlist, song.file_name),
                                      song.file_name, located.song.size, located.song.file_no),
                      {}};
}

Listing fixed_folder(std::string_view href, std::string_view name,
                     std::initializer_list<std::string_view> children)
{
    Listing listing{PropEntry::collection(std::string(href), std::string(name)), {}};
    for (auto const child : children)
        listing.children.push_back(
            PropEntry::collection(fmt::format("{}{}/", href, child), std::string(child)));
    return listing;
}

}   // namespace

asio::awaitable<Listing> propfind_listing(DavNode const& node, core::Transport& transport)
{
    if (std::holds_alternative<node::Root>(node))
        co_return fixed_folder("/", "/", {kSongsName, kPlaylistsName});
    if (std::holds_alternative<node::SongsRoot>(node))
        co_return fixed_folder(fmt::format("/{}/", kSongsName), kSongsName,
                               {kInternalName, kSdName, kAllSongsName});
    if (auto const* folder = std::get_if<node::UnitFolder>(&node)) {
        auto listing = co_await unit_folder(transport, folder->mem_unit);
        co_return listing;
    }
    if (std::holds_alternative<node::AllSongsFolder>(node)) {
        auto listing = co_await all_songs(transport);
        co_return listing;
    }
    if (auto const* song = std::get_if<node::UnitSong>(&node)) {
        auto listing = co_await unit_song(transport, *song);
        co_return listing;
    }
    if (std::holds_alternative<node::PlaylistsRoot>(node)) {
        auto listing = co_await playlists(transport);
        co_return listing;
    }
    if (auto const* folder = std::get_if<node::PlaylistFolder>(&node)) {
        auto listing = co_await playlist_folder(transport, folder->name);
        co_return listing;
    }
    if (auto const* song = std::get_if<node::PlaylistSong>(&node)) {
        auto listing = co_await playlist_song(transport, *song);
        co_return listing;
    }
    throw path_not_found();
}

}   // namespace sablo::webdav
