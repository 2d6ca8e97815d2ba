/*
 * Turns a comma-separated filter into directives and picks the level a target gets from them.
 * Parsing keeps the directives in written order and sets malformed items aside instead of failing.
 * The lookup relies on that order to settle ties.
 */
#include "sablo/core/log_filter.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace sablo::core {
namespace {

std::optional<spdlog::level::level_enum> parse_level(std::string_view text)
{
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values.
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (lower == "trace") return spdlog::level::trace;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "info") return spdlog::level::info;
    if (lower == "warn") return spdlog::level::warn;
    if (lower == "error") return spdlog::level::err;
    if (lower == "off") return spdlog::level::off;
    return std::nullopt;
}

std::string_view trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}   // namespace

LogFilter parse_log_filter(std::string_view text)
{
    LogFilter filter;
    std::size_t start = 0;
    // A start equal to the size is still a valid, empty last item, as after the comma in "net,";
    // the step past the end then stops the loop.
    while (start <= text.size()) {
        auto const end = std::min(text.find(',', start), text.size());
        auto const item = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        auto const eq = item.find('=');
        if (eq == std::string_view::npos) {
            // A bare level such as "debug" applies to every target; any other bare word is a
            // target, let through from trace up.
            auto const level = parse_level(item);
            filter.directives.push_back(level ? LogDirective{"", *level}
                                              : LogDirective{std::string(item), spdlog::level::trace});
            continue;
        }
        auto const target = item.substr(0, eq);
        auto const level_text = item.substr(eq + 1);
        // "net=" means trace. Spaces around the sign are not trimmed, so "net = debug" is rejected
        // for its level " debug".
        auto const level = level_text.empty() ? spdlog::level::trace : parse_level(level_text);
        if (target.empty() || level_text.find('=') != std::string_view::npos || !level) {
            filter.rejected.emplace_back(item);
            continue;
        }
        filter.directives.push_back({std::string(target), *level});
    }
    return filter;
}

spdlog::level::level_enum level_for(std::vector<LogDirective> const& directives, std::string_view target)
{
    // Stands when no directive covers the target, as with an empty filter.
    auto level = spdlog::level::err;
    std::size_t best = 0;
    bool matched = false;
    for (auto const& d : directives) {
        // The "::" keeps a prefix to whole segments: "net" covers "net::http" but not "network".
        bool const covers =
            d.target.empty() || target == d.target ||
            (target.starts_with(d.target) && target.substr(d.target.size()).starts_with("::"));
        // The longest target wins, and at equal length the later one: "net=info,net=debug" gives
        // debug.
        if (covers && (!matched || d.target.size() >= best)) {
            level = d.level;
            best = d.target.size();
            matched = true;
        }
    }
    return level;
}

}   // namespace sablo::core
