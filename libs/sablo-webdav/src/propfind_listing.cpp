/*
 * Builds the Listing that answers a PROPFIND for one DavNode: the resource's own entry and, for a
 * folder, its children. propfind_listing picks a builder by node type. The builders for folders of
 * songs or playlists read the members, give them names, add the child entries and only then stamp
 * the folder, whose tag and date come from those children. The builders for a single song look the
 * requested name up among the folder's members and throw when it is absent. New names travel in
 * the listing's unshown part until the caller records them.
 */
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

// The folder's members under their names, which the listing holds until a client is shown them.
std::vector<std::string> listed_names(Listing& listing, std::string const& path,
                                      std::span<Member const> members, ListingCache const& cache,
                                      std::optional<RecordKey> owner = {})
{
    // The names run parallel to the members, names[i] belonging to members[i], and the callers
    // index both together. The cache is only read here: a Depth 0 answer shows no children, so
    // recording the names now would be too early.
    auto names = unique_names(members, cache.listed_names(path));
    listing.unshown = FolderListed{path, listed_holders(members, names), owner};
    return names;
}

// The record stamp is asked for by unit and file number together, since the number alone does not
// say which unit's record is meant. It fills the last field of the tag, which tells apart songs
// that used the same number in turn.
FileStamp stamp_of(Member const& member, ListingCache& cache)
{
    return {member.file_no, member.size, member.mod_date, member.time,
            cache.record_stamp({member.mem_unit, member.file_no})};
}

// Must build the same stamp as the overload for a Member, or one song would show different tags in
// a playlist and in its unit's folder.
FileStamp stamp_of(core::LocatedSong const& located, ListingCache& cache)
{
    return {located.song.file_no, located.song.size, located.song.mod_date, located.song.time,
            cache.record_stamp({located.mem_unit, located.song.file_no})};
}

PropEntry folder_entry(std::string href, std::string name, FolderStamp stamp)
{
    return PropEntry::collection(std::move(href), std::move(name), std::move(stamp.etag),
                                 std::move(stamp.last_modified));
}

// The folder's own entry, tagged and dated by the members it lists.
void stamp_folder(Listing& listing, ListingCache& cache)
{
    // Call this after the last child is added, because the stamp is taken over the href and the
    // full list of children. It replaces the tag and date that PropEntry::collection put in as a
    // start.
    auto stamp = cache.folder_listed(listing.entry.href, listing.children);
    listing.entry.etag = std::move(stamp.etag);
    listing.entry.last_modified = std::move(stamp.last_modified);
}

// The members are songs: each listed as a file of its size.
void add_songs(Listing& listing, std::string const& path, std::span<Member const> members,
               ListingCache& cache)
{
    auto const names = listed_names(listing, path, members, cache);
    listing.children.reserve(members.size());
    // The href carries the escaped name and the display name the plain one: a song called "a/b"
    // ends in "a%2Fb" in its href but is shown as "a/b". Escaping the display name too would show
    // clients the escape itself.
    for (std::size_t i = 0; i < members.size(); ++i)
        listing.children.push_back(PropEntry::file(fmt::format("{}{}", path, path_segment(names[i])),
                                                   names[i], stamp_of(members[i], cache)));
}

asio::awaitable<Listing> unit_folder(core::Transport& transport, core::MemUnit mem_unit, ListingCache& cache)
{
    auto const folder = unit_folder_name(mem_unit);
    auto const path = unit_folder_path(mem_unit);
    Listing listing{PropEntry::collection(path, std::string(folder)), {}};
    // A failed read throws out of the coroutine, so a listing with some members missing is not
    // returned as if it were whole.
    auto const records = co_await core::list_files(transport, mem_unit);
    add_songs(listing, path, song_members(records, mem_unit), cache);
    stamp_folder(listing, cache);
    co_return listing;
}

asio::awaitable<Listing> all_songs(core::Transport& transport, ListingCache& cache)
{
    auto const path = all_songs_path();
    Listing listing{PropEntry::collection(path, std::string(kAllSongsName)), {}};
    // These songs come with their units, as a playlist's songs do, so playlist_members serves for
    // both.
    auto const songs = co_await list_all_songs(transport);
    add_songs(listing, path, playlist_members(songs), cache);
    stamp_folder(listing, cache);
    co_return listing;
}

asio::awaitable<Listing> unit_song(core::Transport& transport, node::UnitSong const& song,
                                   ListingCache& cache)
{
    auto const records = co_await core::list_files(transport, song.mem_unit);
    auto const members = song_members(records, song.mem_unit);
    // The lookup goes through the names already listed for the folder, so a client reaches the
    // song under the name it was shown, even where that differs from the name on the player.
    auto const found =
        find_member(members, song.file_name, cache.listed_names(unit_folder_path(song.mem_unit)));
    if (!found) throw file_not_found(song.file_name);
    // The entry repeats the requested name, so the answer matches the URL asked for. A single song
    // has no children and leaves unshown empty, so there are no names for the caller to record.
    co_return Listing{PropEntry::file(unit_folder_path(song.mem_unit) + path_segment(song.file_name),
                                      song.file_name, stamp_of(members[*found], cache)),
                      {}};
}

asio::awaitable<Listing> all_songs_song(core::Transport& transport, node::AllSongsSong const& song,
                                        ListingCache& cache)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(all_songs_path());
    auto const found = co_await find_any_unit_song(transport, song.file_name, listed);
    // Thrown, not returned as an empty listing: the PROPFIND handler turns the SabloError's text
    // into its 404 answer.
    if (!found) throw file_not_found(song.file_name);
    co_return Listing{PropEntry::file(all_songs_path() + path_segment(song.file_name), song.file_name,
                                      stamp_of(*found, cache)),
                      {}};
}

// Lists the playlists as folders without reading the songs in them. Each child takes its tag and
// date from the cache's stamp for that folder.
asio::awaitable<Listing> playlists(core::Transport& transport, ListingCache& cache)
{
    Listing listing{PropEntry::collection(playlists_path(), std::string(kPlaylistsName)), {}};
    auto const found = co_await list_playlists(transport);
    auto const members = playlist_folder_members(found);
    std::vector<std::string> paths;
    for (auto const& name : listed_names(listing, playlists_path(), members, cache)) {
        // The path is built from the listed name and not from the record, since that name is the
        // one a client will send back.
        paths.push_back(playlist_folder_path(name));
        listing.children.push_back(folder_entry(paths.back(), name, cache.folder_stamp(paths.back())));
    }
    // The cache is given the complete set of playlist paths in one call, after the loop; a partial
    // set would misstate which folders exist.
    cache.folders_listed_under(playlists_path(), paths);
    stamp_folder(listing, cache);
    co_return listing;
}

// A playlist's songs with the record they were read from, so that a folder listing can tie its
// names to that record and not just to a path.
struct PlaylistSongs {
    RecordKey playlist;
    std::vector<core::LocatedSong> songs;
};

asio::awaitable<PlaylistSongs> playlist_songs(core::Transport& transport, std::string const& name,
                                              ListingCache& cache)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(playlists_path());
    auto const playlist = co_await find_playlist(transport, name, listed);
    // Without a record there is no file number to read songs by. The error names the playlist,
    // which tells this case from a song missing inside an existing playlist.
    if (!playlist) throw playlist_not_found(name);
    auto songs = co_await core::list_playlist_songs(transport, playlist->file_no, playlist->mem_unit);
    co_return PlaylistSongs{{playlist->mem_unit, playlist->file_no}, std::move(songs)};
}

asio::awaitable<Listing> playlist_folder(core::Transport& transport, std::string const& name,
                                         ListingCache& cache)
{
    auto const path = playlist_folder_path(name);
    Listing listing{PropEntry::collection(path, name), {}};
    auto const read = co_await playlist_songs(transport, name, cache);
    auto const& songs = read.songs;
    // The playlist's record goes along as the owner of these names, because the path holds only a
    // name, and another playlist may come to bear it.
    auto const names = listed_names(listing, path, playlist_members(songs), cache, read.playlist);
    // One index serves songs and names, so playlist_members must keep the order and the number of
    // the songs. A song that appears twice in the playlist is listed twice, each time under its
    // own position's name.
    for (std::size_t i = 0; i < songs.size(); ++i)
        listing.children.push_back(
            PropEntry::file(path + path_segment(names[i]), names[i], stamp_of(songs[i], cache)));
    stamp_folder(listing, cache);
    co_return listing;
}

asio::awaitable<Listing> playlist_song(core::Transport& transport, node::PlaylistSong const& song,
                                       ListingCache& cache)
{
    auto const read = co_await playlist_songs(transport, song.playlist, cache);
    auto const& songs = read.songs;
    // The result is an index into the members and is used on songs below, which again relies on
    // both having the same order.
    auto const found = find_member(playlist_members(songs), song.file_name,
                                   cache.listed_names(playlist_folder_path(song.playlist)));
    if (!found) throw song_not_found(song.file_name);
    auto const& located = songs[*found];
    co_return Listing{PropEntry::file(playlist_folder_path(song.playlist) + path_segment(song.file_name),
                                      song.file_name, stamp_of(located, cache)),
                      {}};
}

// A folder whose members never change; of its members, only the songs' folder has fixed members too.
Listing fixed_folder(std::string_view href, std::string_view name,
                     std::initializer_list<std::string_view> children, ListingCache& cache)
{
    // Needs no player, and its names are constants, so nothing is put in unshown. The folder's own
    // entry keeps the tag hashed from its href and the base date, both steady while the process
    // runs.
    Listing listing{PropEntry::collection(std::string(href), std::string(name)), {}};
    for (auto const child : children) {
        auto path = fmt::format("{}{}/", href, child);
        // The songs' folder gets the same href-based tag here as when it is asked for itself, so
        // both answers agree. The other children have changing members and take the cache's stamp;
        // there path is copied and not moved, because folder_stamp reads it within the same call.
        if (child == kSongsName)
            listing.children.push_back(PropEntry::collection(std::move(path), std::string(child)));
        else
            listing.children.push_back(folder_entry(path, std::string(child), cache.folder_stamp(path)));
    }
    return listing;
}

}   // namespace

asio::awaitable<Listing> propfind_listing(DavNode const& node, core::Transport& transport,
                                          ListingCache& cache)
{
    // The two fixed folders are answered without a read from the player; the branches after them
    // each wait for at least one.
    if (std::holds_alternative<node::Root>(node))
        co_return fixed_folder("/", "/", {kSongsName, kPlaylistsName}, cache);
    if (std::holds_alternative<node::SongsRoot>(node))
        co_return fixed_folder(fmt::format("/{}/", kSongsName), kSongsName,
                               {kInternalName, kSdName, kAllSongsName}, cache);
    if (auto const* folder = std::get_if<node::UnitFolder>(&node)) {
        auto listing = co_await unit_folder(transport, folder->mem_unit, cache);
        co_return listing;
    }
    if (std::holds_alternative<node::AllSongsFolder>(node)) {
        auto listing = co_await all_songs(transport, cache);
        co_return listing;
    }
    if (auto const* song = std::get_if<node::UnitSong>(&node)) {
        auto listing = co_await unit_song(transport, *song, cache);
        co_return listing;
    }
    if (auto const* song = std::get_if<node::AllSongsSong>(&node)) {
        auto listing = co_await all_songs_song(transport, *song, cache);
        co_return listing;
    }
    if (std::holds_alternative<node::PlaylistsRoot>(node)) {
        auto listing = co_await playlists(transport, cache);
        co_return listing;
    }
    if (auto const* folder = std::get_if<node::PlaylistFolder>(&node)) {
        auto listing = co_await playlist_folder(transport, folder->name, cache);
        co_return listing;
    }
    if (auto const* song = std::get_if<node::PlaylistSong>(&node)) {
        auto listing = co_await playlist_song(transport, *song, cache);
        co_return listing;
    }
    // Reached for a NotFound node, the one resolve_path gives for a path outside the known tree.
    // As an exception it takes the same way to the client as a missing song.
    throw path_not_found();
}

}   // namespace sablo::webdav
