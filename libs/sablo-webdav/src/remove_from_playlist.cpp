#include "remove_from_playlist.hpp"

#include <vector>

#include "device_lookups.hpp"
#include "errors.hpp"
#include "member_names.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

// The index among all the playlist's entries of the `nth` that names a song.
std::size_t entry_index(std::vector<std::optional<core::LocatedSong>> const& songs, std::size_t nth)
{
    for (std::size_t i = 0; i < songs.size(); ++i)
        if (songs[i] && nth-- == 0) return i;
    return songs.size();
}

}   // namespace

asio::awaitable<Removal> remove_from_playlist(core::Transport& transport, std::string_view playlist,
                                              std::string_view file_name, ListingCache& cache)
{
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const playlists_listed = cache.listed_names(playlists_path());
    auto const found = co_await find_playlist(transport, playlist, playlists_listed);
    if (!found) co_return Removal{std::nullopt, playlist_not_found(playlist).what()};
    auto const folder = playlist_folder_path(playlist);
    cache.playlist_folder(folder, {found->mem_unit, found->file_no});

    // The name is resolved among the playlist's own entries, so the song the listing shows is the
    // one removed even when both units hold a file of that name.
    auto resolved = co_await core::resolve_playlist(transport, found->file_no, found->mem_unit);
    // The folder lists the entries that name a song, under the names the listing gives them.
    std::vector<core::LocatedSong> listed;
    for (auto const& located : resolved.songs)
        if (located) listed.push_back(*located);
    auto const members = playlist_members(listed);
    auto const entries_listed = cache.listed_names(folder);
    keep_reachable(entries_listed, members);
    auto const named = find_member(members, file_name, entries_listed);
    if (!named) co_return Removal{std::nullopt, song_not_in_playlist().what()};
    auto const song = listed[*named];
    auto const& member = members[*named];
    // a song's own name that the folder never listed stands for the song, in every entry
    bool const every_entry =
        member.name == file_name && entries_listed.find(std::string(file_name)) == entries_listed.end();
    auto kept = resolved.entries;
    std::size_t removed = 1;
    if (every_entry) {
        // the entries dropped are those that resolve to it, whatever their flags
        core::EntryEdit const leaving[] = {{{song.song.file_no, song.mem_unit}}};
        removed = core::edit_entries(kept, resolved.targets, leaving, found->mem_unit);
    } else {
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(entry_index(resolved.songs, *named)));
    }
    auto const rio_num = core::rio_num_of(song.song.file_no, song.mem_unit);
    core::logger("sablo_webdav")
        ->info("remove_from_playlist: 移除 {} 首歌曲（rio_num=0x{:06x}）", removed, rio_num);
    co_await core::rewrite_playlist(transport, found->mem_unit, std::move(resolved.file), resolved.in_place,
                                    kept);
    RemovedEntries out{{song.mem_unit, song.song.file_no}, std::nullopt};
    if (!every_entry) out.occurrence = member.occurrence;
    co_return Removal{out, {}};
}

}   // namespace sablo::webdav
