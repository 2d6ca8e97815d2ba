#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "member_names.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::webdav {

struct PlaylistRef {
    std::uint32_t file_no = 0;
    core::MemUnit mem_unit = 0;
};

// The unit's records; nothing when it cannot be read (no SD card, a failed listing).
asio::awaitable<std::optional<std::vector<core::RioFile>>> try_list_files(core::Transport& transport,
                                                                          core::MemUnit mem_unit);

struct NamedPlaylist {
    std::string name;
    std::uint32_t file_no = 0;
    core::MemUnit mem_unit = 0;
    std::uint64_t size = 0;
    std::uint32_t mod_date = 0;
};

// The playlists of unit 0 and then unit 1, in slot order; a unit that cannot be read holds none.
asio::awaitable<std::vector<NamedPlaylist>> list_playlists(core::Transport& transport);

// A playlist's songs as members of its folder, in entry order.
std::vector<Member> playlist_members(std::vector<core::LocatedSong> const& songs);

// The unit's songs as members of its folder, in slot order.
std::vector<Member> song_members(std::vector<core::RioFile> const& records, core::MemUnit mem_unit);

// The songs of unit 0 and then unit 1, in slot order, as the all-songs folder gathers them; a unit
// that cannot be read holds none.
asio::awaitable<std::vector<core::LocatedSong>> list_all_songs(core::Transport& transport);

// The song of either unit that goes by that name in the all-songs folder, whose last listing is
// `listed`.
asio::awaitable<std::optional<core::LocatedSong>> find_any_unit_song(core::Transport& transport,
                                                                     std::string_view file_name,
                                                                     FolderNames const& listed);

// The record of the unit's song that goes by that name in its folder, whose last listing is
// `listed`; nothing also when the unit cannot be read.
asio::awaitable<std::optional<core::RioFile>> find_song(core::Transport& transport, core::MemUnit mem_unit,
                                                        std::string_view file_name,
                                                        FolderNames const& listed);

// The same song's number.
asio::awaitable<std::optional<std::uint32_t>> find_song_file_no(core::Transport& transport,
                                                                core::MemUnit mem_unit,
                                                                std::string_view file_name,
                                                                FolderNames const& listed);

// The playlists as members of their folder: told apart, as songs are, by their size and date too.
std::vector<Member> playlist_folder_members(std::vector<NamedPlaylist> const& playlists);

// The playlist that goes by that name in the playlists' folder, whose last listing is `listed`;
// a unit that cannot be read holds none.
asio::awaitable<std::optional<PlaylistRef>> find_playlist(core::Transport& transport, std::string_view name,
                                                          FolderNames const& listed);

// Stores the body as a new song of the unit; throws SabloError whose text is the failure.
asio::awaitable<std::uint32_t> upload_song_bytes(core::Transport& transport, core::MemUnit mem_unit,
                                                 std::string file_name, std::string body);

}   // namespace sablo::webdav
