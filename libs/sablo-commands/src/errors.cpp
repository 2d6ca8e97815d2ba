/*
 * Builds the error texts and error values that commands report, some as plain strings and some
 * wrapped in SabloError or ArgumentError. The functions only format and return: nothing is thrown
 * here, so the caller must throw the value or pass it on, or the failure goes unreported.
 */
#include "sablo/commands/errors.hpp"

#include <fmt/format.h>

namespace sablo::commands {

std::string err_string(core::SabloError const& error)
{
    return error.what();
}

core::SabloError not_connected()
{
    return core::SabloError::other(kNotConnected);
}

core::SabloError save_failed(std::string_view os_text)
{
    return core::SabloError::other(fmt::format("写入文件失败: {}", os_text));
}

std::string not_a_regular_file(std::string_view path)
{
    return fmt::format("不是普通文件: {}", path);
}

std::string unknown_command(std::string_view name)
{
    return fmt::format("Command {} not found", name);
}

ArgumentError state_not_managed(std::string_view command, std::string_view field)
{
    // The text names the field before the command, the reverse of the parameter order, so the two
    // are passed swapped. Both are string views, and the compiler would not notice a mix-up.
    return ArgumentError(fmt::format("state not managed for field `{}` on command `{}`", field, command));
}

core::SabloError audio_thread_closed()
{
    return core::SabloError::other("音频线程已关闭");
}

ArgumentError missing_argument(std::string_view command, std::string_view key)
{
    return ArgumentError(fmt::format("command {} missing required key {}", command, key));
}

ArgumentError invalid_argument(std::string_view command, std::string_view key, std::string_view problem)
{
    return ArgumentError(fmt::format("invalid args `{}` for command `{}`: {}", key, command, problem));
}

std::string listing_failed(core::MemUnit mem_unit, core::SabloError const& error)
{
    return fmt::format("列出 mem_unit {} 失败: {}", mem_unit, err_string(error));
}

}   // namespace sablo::commands
