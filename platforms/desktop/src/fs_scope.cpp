#include "fs_scope.hpp"

#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace sablo::desktop {
namespace {

std::string_view short_name(PluginCommand command)
{
    switch (command) {
        case PluginCommand::FsMkdir:
            return "mkdir";
        case PluginCommand::FsReadDir:
            return "read_dir";
        case PluginCommand::FsReadFile:
            return "read_file";
        case PluginCommand::FsReadTextFile:
            return "read_text_file";
        case PluginCommand::FsReadTextFileLines:
            return "read_text_file_lines";
        case PluginCommand::FsReadTextFileLinesNext:
            return "read_text_file_lines_next";
        case PluginCommand::FsExists:
            return "exists";
        case PluginCommand::FsWrite:
            return "write";
        case PluginCommand::FsOpen:
            return "open";
        case PluginCommand::FsWriteFile:
            return "write_file";
        default:
            return "";
    }
}

}   // namespace

std::string fs_scope_refusal(PluginCommand command, std::string const& args_json)
{
    auto const name = short_name(command);
    auto const args = nlohmann::json::parse(args_json, nullptr, false);
    // Reading on from a file opened earlier: nothing can have been opened, so no handle is valid.
    if (command == PluginCommand::FsReadTextFileLinesNext) {
        if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer())
            return fmt::format("command {} missing required key rid", name);
        return fmt::format("resource id {} is invalid", args["rid"].dump());
    }
    if (!args.is_object() || !args.contains("path") || args["path"].is_null())
        return fmt::format("command {} missing required key path", name);
    auto const& path = args["path"];
    if (!path.is_string())
        return fmt::format("invalid args `path` for command `{}`: expected a path text", name);
    return fmt::format("forbidden path: {} is outside the allowed scope", path.get<std::string>());
}

}   // namespace sablo::desktop
