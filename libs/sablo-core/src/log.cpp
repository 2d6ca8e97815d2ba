/*
 * Hands out named spdlog loggers that write to standard error, and sets their levels and colors
 * from a filter. Both functions work on one shared config under its mutex. A logger made later
 * reads its level and colors from there, while installing a filter also updates the loggers
 * already registered, so either call may come first.
 */
#include "sablo/core/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "sablo/core/log_filter.hpp"

namespace sablo::core {
namespace {

struct LogConfig {
    std::mutex mutex;
    // The empty target covers every logger, so info is the level until a filter replaces the list.
    std::vector<LogDirective> directives{{"", spdlog::level::info}};
    spdlog::color_mode colors = spdlog::color_mode::automatic;
};

LogConfig& config()
{
    static auto* c = new LogConfig;   // outlives every static logger user
    return *c;
}

}   // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target)
{
    auto& c = config();
    // Held from the lookup to the registration: spdlog throws when a name is registered twice, as
    // two threads asking for one new target would otherwise do.
    std::lock_guard hold(c.mutex);
    std::string const name(target);
    if (auto existing = spdlog::get(name)) return existing;
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(c.colors);
    auto created = std::make_shared<spdlog::logger>(name, std::move(sink));
    created->set_level(level_for(c.directives, target));
    spdlog::register_logger(created);
    return created;
}

void install_log_filter(std::string_view filter, std::string_view style)
{
    auto& c = config();
    std::lock_guard hold(c.mutex);
    auto parsed = parse_log_filter(filter);
    // The loggers are being set up: the complaint goes straight to standard error.
    for (auto const& bad : parsed.rejected)
        std::fprintf(stderr, "warning: invalid log directive '%s', ignoring it\n", bad.c_str());
    c.directives = std::move(parsed.directives);
    // Any style but these two means automatic.
    c.colors = style == "always"  ? spdlog::color_mode::always
               : style == "never" ? spdlog::color_mode::never
                                  : spdlog::color_mode::automatic;
    spdlog::apply_all([&](std::shared_ptr<spdlog::logger> const& l) {
        l->set_level(level_for(c.directives, l->name()));
        for (auto& sink : l->sinks())
            if (auto colored = std::dynamic_pointer_cast<spdlog::sinks::stderr_color_sink_mt>(sink))
                colored->set_color_mode(c.colors);
    });
}

}   // namespace sablo::core
