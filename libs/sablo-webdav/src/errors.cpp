/*
 * Builds the share's failure texts that carry a value or travel as an exception object. Each
 * function returns its error instead of throwing it, so the caller chooses what to do with it.
 */
#include "errors.hpp"

#include <array>

#include <fmt/format.h>

namespace sablo::webdav {

std::runtime_error already_running()
{
    return std::runtime_error("WebDAV 服务器已在运行");
}

std::runtime_error no_player_to_share()
{
    return std::runtime_error("设备未连接，无法启动 WebDAV");
}

std::runtime_error bind_failed(std::string_view address, std::string_view os_text)
{
    // The text is copied into the error, so both views need to last only for this call.
    return std::runtime_error(fmt::format("绑定 {} 失败: {}", address, os_text));
}

std::runtime_error server_thread_failed(std::string_view os_text)
{
    return std::runtime_error(fmt::format("启动服务器线程失败: {}", os_text));
}

core::SabloError playlist_not_found(std::string_view name)
{
    return core::SabloError::other(fmt::format("歌单未找到: {}", name));
}

core::SabloError song_not_in_playlist()
{
    return core::SabloError::other("歌单中未找到该歌曲");
}

core::SabloError file_not_found(std::string_view file_name)
{
    return core::SabloError::other(fmt::format("文件未找到: {}", file_name));
}

core::SabloError song_not_found(std::string_view file_name)
{
    return core::SabloError::other(fmt::format("歌曲未找到: {}", file_name));
}

core::SabloError path_not_found()
{
    return core::SabloError::other("路径未找到");
}

core::SabloError empty_upload()
{
    return core::SabloError::other("文件数据为空");
}

std::string not_supported_here(std::string_view method)
{
    return fmt::format("该路径不支持 {}", method);
}

std::string name_too_long(std::string_view name)
{
    return fmt::format("文件名过长，播放器无法完整保存: {}", name);
}

std::string name_not_listable(std::string_view name)
{
    // For an empty name the text ends right after the colon and space.
    return fmt::format("文件名无法按原样保存: {}", name);
}

std::string failed(Failed what, std::string_view why)
{
    // Indexed by the enumerator's value, so the order must follow Failed: delete_song is 4 and
    // picks "删除失败". With fewer than eight texts this still compiles, leaving the last ones empty.
    static constexpr std::array<std::string_view, 8> kTexts = {
        "下载失败", "读取歌单失败", "上传失败",         "加入歌单失败",
        "删除失败", "删除歌单失败", "移除歌单引用失败", "创建歌单失败",
    };
    // The index is not range-checked, so `what` must be a declared enumerator.
    return fmt::format("{}: {}", kTexts[static_cast<std::size_t>(what)], why);
}

}   // namespace sablo::webdav
