#pragma once
// The share's own failure texts, each written once in errors.cpp.
#include <stdexcept>
#include <string>
#include <string_view>

#include "sablo/core/error.hpp"

namespace sablo::webdav {

// Why start() refused; the command layer passes the text on as it is.
std::runtime_error already_running();
std::runtime_error no_player_to_share();
std::runtime_error bind_failed(std::string_view address, std::string_view os_text);
std::runtime_error server_thread_failed(std::string_view os_text);

// A path of the tree that names nothing on the player.
core::SabloError playlist_not_found(std::string_view name);
core::SabloError song_not_in_playlist();
core::SabloError file_not_found(std::string_view file_name);
core::SabloError song_not_found(std::string_view file_name);
core::SabloError path_not_found();

// A PUT without a body.
core::SabloError empty_upload();

// The texts of the share's answers.
inline constexpr std::string_view kHostRefused = "Host 不允许";
inline constexpr std::string_view kFileNotFound = "文件未找到";
inline constexpr std::string_view kPlaylistNotFound = "歌单未找到";
inline constexpr std::string_view kSongNotFound = "歌曲未找到";
inline constexpr std::string_view kAllSongsReadOnly = "_全部歌曲 只读";
inline constexpr std::string_view kNoOverwriteInPlaylist = "歌单内歌曲不支持覆盖，请先删除再上传";
inline constexpr std::string_view kFoldersOnlyInPlaylists = "仅支持在 /歌单/ 下创建目录";
inline constexpr std::string_view kPlaylistExists = "同名歌单已存在";
inline constexpr std::string_view kDepthInfinityRefused = "Depth: infinity not supported";
inline constexpr std::string_view kPathNotUtf8 = "路径中的名称不是有效的 UTF-8";
std::string not_supported_here(std::string_view method);
// A PUT or MKCOL whose name the player's record would keep only cut.
std::string name_too_long(std::string_view name);
// A name the share would list back as another: the player's own "D:\" in front, a control
// character, or one a client reads as a folder of the path ("", "." or "..").
std::string name_not_listable(std::string_view name);
inline constexpr std::string_view kShareStopped = "WebDAV 服务器已停止";
inline constexpr std::string_view kBodiesBusy = "正在接收的上传过多，请稍后重试";
inline constexpr std::string_view kAnswersBusy = "正在发送的下载过多，请稍后重试";
// An If-Match or If-None-Match the target does not meet as it is now.
inline constexpr std::string_view kConditionFailed = "条件不成立：目标已不是请求所指的版本";
// A PUT of part of a file: the share stores whole songs only.
inline constexpr std::string_view kPartialPutRefused = "不支持部分上传 (Content-Range)";

// A device operation that failed: its text, then the failure's own text after the colon.
enum class Failed {
    download,
    read_playlist,
    upload,
    add_to_playlist,
    delete_song,
    delete_playlist,
    remove_reference,
    create_playlist
};
std::string failed(Failed what, std::string_view why);

}   // namespace sablo::webdav
