#include "sablo/core/log.hpp"

#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace sablo::core {
namespace {

struct Directive {
    std::string target;   // empty: the default for every target
    spdlog::level::level_enum level;
};

struct LogConfig {
    std::mutex mutex;
    std::vector<Directive> directives{{"", spdlog::level::info}};
    spdlog::color_mode colors = spdlog::color_mode::automatic;
};

LogConfig& config()
{
    static auto* c = new LogConfig;   // outlives every static logger user
    return *c;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text)
{
    std::string lower(text);
    for (auto& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "trace") return spdlog::level::trace;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "info") return spdlog::level::info;
    if (lower == "warn") return spdlog::level::warn;
    if (lower == "error") return spdlog::level::err;
    if (lower == "off") return spdlog::level::off;
    return std::nullopt;
}

// A directive names a target or a module prefix of it ("sablo_core" covers "sablo_core::api::device");
// the longest match wins.
spdlog::level::level_enum level_for(std::vector<Directive> const& directives, std::string_view target)
{
    spdlog::level::level_enum level = spdlog::level::info;
    std::size_t best = 0;
    bool matched = false;
    for (auto const& d : directives) {
        bool const covers =
            d.target.empty() || target == d.target ||
            (target.starts_with(d.target) && target.substr(d.target.size()).starts_with("::"));
        if (covers && (!matched || d.target.size() >= best)) {
            level = d.level;
            best = d.target.size();
            matched = true;
        }
    }
    return level;
}

}   // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target)
{
    auto& c = config();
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
    c.directives = {{"", spdlog::level::info}};
    std::size_t start = 0;
    while (start <= filter.size()) {
        auto const end = std::min(filter.find(',', start), filter.size());
        auto const item = filter.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        auto const eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto const level = parse_level(item))
                c.directives.push_back({"", *level});
            else
                c.directives.push_back({std::string(item), spdlog::level::trace});
        } else if (auto const level = parse_level(item.substr(eq + 1))) {
            c.directives.push_back({std::string(item.substr(0, eq)), *level});
        }
    }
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
