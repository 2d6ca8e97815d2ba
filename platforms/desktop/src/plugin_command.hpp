#pragma once
#include <optional>
#include <string>
#include <string_view>

// The framework's own page calls ("plugin:…"), answered by the shell itself. Only these names are
// allowed; every other "plugin:" name is refused.
namespace sablo::desktop {

enum class PluginCommand {
    WindowMinimize,
    WindowMaximize,
    WindowUnmaximize,
    WindowUnminimize,
    WindowToggleMaximize,
    WindowIsMaximized,
    WindowClose,
    WindowDestroy,
    WindowSetFocus,
    WindowStartDragging,
    DialogOpen,
    DialogSave,
    DialogMessage,
    AppVersion,
    // The file-system plugin: granted, but no path is in its scope.
    FsMkdir,
    FsReadDir,
    FsReadFile,
    FsReadTextFile,
    FsReadTextFileLines,
    FsReadTextFileLinesNext,
    FsExists,
    FsWrite,
    FsOpen,
    FsWriteFile,
};

constexpr bool is_fs_command(PluginCommand command)
{
    return command >= PluginCommand::FsMkdir;
}

inline constexpr std::string_view kPluginPrefix = "plugin:";

constexpr bool is_plugin_call(std::string_view name)
{
    return name.starts_with(kPluginPrefix);
}

// Exact, case-sensitive match of the whole name.
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

std::string plugin_not_allowed(std::string_view name);

}   // namespace sablo::desktop
