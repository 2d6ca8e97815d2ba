#include "plugin_command.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace sablo::desktop {

std::optional<PluginCommand> parse_plugin_command(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, PluginCommand>, 24> kAllowed{{
        {"plugin:window|minimize", PluginCommand::WindowMinimize},
        {"plugin:window|maximize", PluginCommand::WindowMaximize},
        {"plugin:window|unmaximize", PluginCommand::WindowUnmaximize},
        {"plugin:window|unminimize", PluginCommand::WindowUnminimize},
        {"plugin:window|toggle_maximize", PluginCommand::WindowToggleMaximize},
        {"plugin:window|is_maximized", PluginCommand::WindowIsMaximized},
        {"plugin:window|close", PluginCommand::WindowClose},
        {"plugin:window|destroy", PluginCommand::WindowDestroy},
        {"plugin:window|set_focus", PluginCommand::WindowSetFocus},
        {"plugin:window|start_dragging", PluginCommand::WindowStartDragging},
        {"plugin:dialog|open", PluginCommand::DialogOpen},
        {"plugin:dialog|save", PluginCommand::DialogSave},
        {"plugin:dialog|message", PluginCommand::DialogMessage},
        {"plugin:app|version", PluginCommand::AppVersion},
        {"plugin:fs|mkdir", PluginCommand::FsMkdir},
        {"plugin:fs|read_dir", PluginCommand::FsReadDir},
        {"plugin:fs|read_file", PluginCommand::FsReadFile},
        {"plugin:fs|read_text_file", PluginCommand::FsReadTextFile},
        {"plugin:fs|read_text_file_lines", PluginCommand::FsReadTextFileLines},
        {"plugin:fs|read_text_file_lines_next", PluginCommand::FsReadTextFileLinesNext},
        {"plugin:fs|exists", PluginCommand::FsExists},
        {"plugin:fs|write", PluginCommand::FsWrite},
        {"plugin:fs|open", PluginCommand::FsOpen},
        {"plugin:fs|write_file", PluginCommand::FsWriteFile},
    }};
    for (auto const& [allowed, command] : kAllowed)
        if (name == allowed) return command;
    return std::nullopt;
}

std::string plugin_not_allowed(std::string_view name)
{
    return fmt::format("plugin command {} not allowed", name);
}

}   // namespace sablo::desktop
