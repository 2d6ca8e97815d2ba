#pragma once
#include <string>

#include "plugin_command.hpp"

namespace sablo::desktop {

// The file-system plugin's calls are granted, but its one scope allows no path: each is answered
// with the error that names why it was refused.
std::string fs_scope_refusal(PluginCommand command, std::string const& args_json);

}   // namespace sablo::desktop
