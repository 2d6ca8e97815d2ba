#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

namespace sablo::core {

struct LogDirective {
    std::string target;   // empty: every target
    spdlog::level::level_enum level;
};

struct LogFilter {
    std::vector<LogDirective> directives;
    std::vector<std::string> rejected;   // the bad directives, as written
};

// Comma-separated directives: a level ("info") for every target, "target=level", or a bare target
// for all of its levels. Level names are case-insensitive. A directive with more than one '=', no
// target before its '=' or an unknown level is rejected; the others still apply.
LogFilter parse_log_filter(std::string_view text);

// The directive with the longest target that names the target or a module above it
// ("sablo_core" covers "sablo_core::api::device"; the later of two equal ones wins). A target that
// no directive covers logs errors only, so the empty filter is quiet but for errors.
spdlog::level::level_enum level_for(std::vector<LogDirective> const& directives, std::string_view target);

}   // namespace sablo::core
