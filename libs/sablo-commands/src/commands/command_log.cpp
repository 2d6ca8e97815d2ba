/*
 * Hands out one logger, fetched on the first call and kept afterwards.
 */
#include "commands/command_log.hpp"

#include "sablo/core/log.hpp"

namespace sablo::commands {

spdlog::logger& command_log()
{
    static auto const log = core::logger("sablo_commands::commands");
    return *log;
}

}   // namespace sablo::commands
