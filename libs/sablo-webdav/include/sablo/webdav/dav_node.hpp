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

using DavNode =
    std::variant<node::Root, node::SongsRoot, node::UnitFolder, node::AllSongsFolder, node::UnitSong,
                 node::PlaylistsRoot, node::PlaylistFolder, node::PlaylistSong, node::NotFound>;

// "内置存储" for the internal memory, "SD卡" for any other unit.
std::string_view unit_folder_name(core::MemUnit mem_unit) noexcept;

// The request target's path: query dropped, percent-escapes decoded, read as lossy UTF-8.
std::string normalize_url(std::string_view url);

DavNode resolve_path(std::string_view url);

// The last segment of the decoded path; for a folder URL the folder's own name.
std::string extract_filename_from_url(std::string_view url);

// A stored name without its one leading "D:\".
std::string_view rio_name_to_filename(std::string_view name) noexcept;

}   // namespace sablo::webdav
