#include "propfind_listing.hpp"

#include <fmt/format.h>

#include "device_lookups.hpp"
#include "errors.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/error.hpp"

namespace sablo::webdav {
namespace {

std::string songs_path(std::string_view folder)
{
    return fmt::format("/{}/{}/", kSongsName, folder);
}

asio::awaitable<Listing> unit_folder(core::Transport& transport, core::MemUnit mem_unit)
{
    auto const folder = unit_folder_name(mem_unit);
    auto const path = songs_path(folder);
    Listing listing{PropEntry::collection(path, std::string(folder)), {}};
    auto const records = co_await core::list_files(transport, mem_unit);
    listing.children.reserve(records.size());
    for (auto const& record : records) {
        if (record.type != core::kTypeMpg3) continue;
        auto const name = rio_name_to_filename(record.name);
        listing.children.push_back(
            PropEntry::file(fmt::format("{}{}", path, name), std::string(name), record.size, record.file_no));
    }
    co_return listing;
}

asio::awaitable<Listing> all_songs(core::Transport& transport)
{
    Listing listing{PropEntry::collection(songs_path(kAllSongsName), std::string(kAllSongsName)), {}};
    for (core::MemUnit const mem_unit : {core::kInternalMemory, core::kSdCard}) {
        auto const records =
            (co_await try_list_files(transport, mem_unit)).value_or(std::vector<core::RioFile>{});
        for (auto const& record : records) {
            if (record.type != core::kTypeMpg3) continue;
            auto const name = rio_name_to_filename(record.name);
            listing.children.push_back(
                PropEntry::file(fmt::format("/{}/{}/{}", kSongsName, kAllSongsName, name), std::string(name),
                                record.size, record.file_no));
        }
    }
    co_return listing;
}

asio::awaitable<Listing> unit_song(core::Transport& transport, node::UnitSong const& song)
{
    auto const records = co_await core::list_files(transport, song.mem_unit);
    for (auto const& record : records) {
        if (record.type != core::kTypeMpg3 || rio_name_to_filename(record.name) != song.file_name) continue;
        co_return Listing{PropEntry::file(songs_path(unit_folder_name(song.mem_unit)) + song.file_name,
                                          song.file_name, record.size, record.file_no),
                          {}};
    }
    throw file_not_found(song.file_name);
}

asio::awaitable<Listing> playlists(core::Transport& transport)
{
    Listing listing{PropEntry::collection(fmt::format("/{}/", kPlaylistsName), std::string(kPlaylistsName)),
                    {}};
    for (core::MemUnit const mem_unit : {core::kInternalMemory, core::kSdCard}) {
        auto const records =
            (co_await try_list_files(transport, mem_unit)).value_or(std::vector<core::RioFile>{});
        for (auto const& record : records)
            if (record.type == core::kTypePls)
                listing.children.push_back(
                    PropEntry::collection(fmt::format("/{}/{}/", kPlaylistsName, record.name), record.name));
    }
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
    for (auto const& located : songs) {
        auto const file_name = rio_name_to_filename(located.song.name);
        listing.children.push_back(PropEntry::file(path + std::string(file_name), std::string(file_name),
                                                   located.song.size, located.song.file_no));
    }
    co_return listing;
}

asio::awaitable<Listing> playlist_song(core::Transport& transport, node::PlaylistSong const& song)
{
    auto const songs = co_await playlist_songs(transport, song.playlist);
    for (auto const& located : songs) {
        if (rio_name_to_filename(located.song.name) != song.file_name) continue;
        co_return Listing{
            PropEntry::file(fmt::format("/{}/{}/{}", kPlaylistsName, song.playlist, song.file_name),
                            song.file_name, located.song.size, located.song.file_no),
            {}};
    }
    throw song_not_found(song.file_name);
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
