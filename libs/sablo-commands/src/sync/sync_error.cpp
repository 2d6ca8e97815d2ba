#include "sablo/commands/sync/sync_error.hpp"

#include <fmt/format.h>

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

}   // namespace sablo::commands
