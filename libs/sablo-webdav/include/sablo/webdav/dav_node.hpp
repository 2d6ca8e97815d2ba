#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "sablo/core/protocol/requests.hpp"

namespace sablo::webdav {

// The share's fixed tree: songs by memory unit, all songs merged, playlists.
inline constexpr std::string_view kSongsName = "歌曲";
inline constexpr std::string_view kInternalName = "内置存储";
inline constexpr std::string_view kSdName = "SD卡";
inline constexpr std::string_view kAllSongsName = "_全部歌曲";
inline constexpr std::string_view kPlaylistsName = "歌单";

namespace node {
struct Root {};
struct SongsRoot {};
struct UnitFolder {
    core::MemUnit mem_unit = 0;
};
struct AllSongsFolder {};
struct AllSongsSong {
    std::string file_name;
};
struct UnitSong {
    std::string file_name;
    core::MemUnit mem_unit = 0;
};
struct PlaylistsRoot {};
struct PlaylistFolder {
    std::string name;
};
struct PlaylistSong {
    std::string playlist;
    std::string file_name;
};
struct NotFound {};
}   // namespace node

using DavNode = std::variant<node::Root, node::SongsRoot, node::UnitFolder, node::AllSongsFolder,
                             node::AllSongsSong, node::UnitSong, node::PlaylistsRoot, node::PlaylistFolder,
                             node::PlaylistSong, node::NotFound>;

// "内置存储" for the internal memory, "SD卡" for any other unit.
std::string_view unit_folder_name(core::MemUnit mem_unit) noexcept;

// The paths of the folders whose members can clash, as the share keys them.
std::string unit_folder_path(core::MemUnit mem_unit);
std::string all_songs_path();
std::string playlists_path();
std::string playlist_folder_path(std::string_view name);

// The request target's path: query dropped, split at its slashes, each segment decoded and read as
// lossy UTF-8, then written as path_segment does, so a name's own slash stays inside its segment.
std::string normalize_url(std::string_view url);

// Whether every segment of the request target's path decodes to well-formed UTF-8: a name that
// does not could only be read as another name.
bool path_decodes(std::string_view url);

// A name as one segment of a path the share keys and lists: its '%' and '/' written "%25" and
// "%2F". segment_name reads it back.
std::string path_segment(std::string_view name);
std::string segment_name(std::string_view segment);

DavNode resolve_path(std::string_view url);

// The name the last segment of the path gives; for a folder URL the folder's own name.
std::string extract_filename_from_url(std::string_view url);

// A stored name without its one leading "D:\".
std::string_view rio_name_to_filename(std::string_view name) noexcept;

}   // namespace sablo::webdav
