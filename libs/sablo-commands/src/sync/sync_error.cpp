/*
 * Builds the texts that sync reports. The SyncError factories wrap a text in an error, while the
 * free functions return a plain string for outcomes that are described without building a
 * SyncError. Values are inserted as given, so the caller supplies readable text.
 */
#include "sablo/commands/sync/sync_error.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sablo/commands/errors.hpp"

namespace sablo::commands {

SyncError SyncError::no_data_folder()
{
    return SyncError("获取配置目录失败: unknown path");
}

SyncError SyncError::create_folder_failed(std::string_view os_text)
{
    return SyncError(fmt::format("创建配置目录失败: {}", os_text));
}

SyncError SyncError::write_failed(std::string_view os_text)
{
    return SyncError(fmt::format("写入配置失败: {}", os_text));
}

// The inner text comes from not_a_regular_file, so only the prefix about reading the configuration
// is added here.
SyncError SyncError::rules_not_a_file(std::string_view path)
{
    return SyncError(fmt::format("读取配置失败: {}", not_a_regular_file(path)));
}

SyncError SyncError::no_random_bytes(std::string_view os_text)
{
    return SyncError(fmt::format("could not retrieve random bytes for uuid: {}", os_text));
}

SyncError SyncError::rule_not_found()
{
    return SyncError("同步规则不存在");
}

SyncError SyncError::folder_missing(std::string_view local_path)
{
    return SyncError(fmt::format("同步目录不存在: {}", local_path));
}

SyncError SyncError::folder_not_absolute(std::string_view local_path)
{
    return SyncError(fmt::format("同步目录必须是绝对路径: {}", local_path));
}

SyncError SyncError::no_such_unit(unsigned mem_unit)
{
    return SyncError(fmt::format("内存单元只能是 0 或 1: {}", mem_unit));
}

SyncError SyncError::unit_has_rule(unsigned mem_unit)
{
    return SyncError(fmt::format("内存单元 {} 已有同步规则", mem_unit));
}

// The text states that no song was deleted, so it fits only a run that has skipped deletion; the
// same holds for no_song_in_folder.
std::string scan_incomplete(std::string_view gap)
{
    return fmt::format("同步目录不完整，未删除任何歌曲: {}", gap);
}

std::string no_song_in_folder(std::string_view local_path)
{
    return fmt::format("同步目录中没有歌曲，未删除任何歌曲: {}", local_path);
}

// Takes the names by value because sorting reorders them. For "b.mp3" and "a.mp3" the text starts
// with "a.mp3, b.mp3", whichever was found first.
std::string same_stored_name(std::vector<std::string> names, std::string_view stored)
{
    std::sort(names.begin(), names.end());   // one text for one clash, run after run
    return fmt::format("{} 在播放器上同名: {}", fmt::join(names, ", "), stored);
}

// Like the two texts after it, this says the songs are uploaded but not in the playlist, so it is
// true only once the upload has succeeded.
std::string no_rule_playlist(std::uint32_t file_no)
{
    return fmt::format("编号 {} 上已没有歌单，歌曲已上传但未加入歌单", file_no);
}

std::string not_a_playlist(std::uint32_t file_no)
{
    return fmt::format("编号 {} 上的文件不是歌单，歌曲已上传但未加入歌单", file_no);
}

std::string another_playlist(std::uint32_t file_no, std::string_view found, std::string_view expected)
{
    return fmt::format("编号 {} 上的歌单“{}”不是此规则的歌单“{}”，歌曲已上传但未加入歌单", file_no, found,
                       expected);
}

}   // namespace sablo::commands
