#pragma once
#include <spdlog/logger.h>

namespace sablo::commands {

// The command layer's log target.
spdlog::logger& command_log();

}   // namespace sablo::commands
