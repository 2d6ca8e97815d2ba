#pragma once
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace sablo::core {

// The named logger of one target ("sablo_core::api::device", "sablo_webdav", …), writing to
// standard error at the level that the installed filter gives that target.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Installs the level filter ("info,sablo_webdav=debug") and the write style ("always", "never",
// anything else: auto) for every logger, existing and future.
void install_log_filter(std::string_view filter, std::string_view style);

}   // namespace sablo::core
