#include "member_names.hpp"

#include <fmt/format.h>

#include <unordered_set>

namespace sablo::webdav {
namespace {

std::string marked(std::string_view name, std::uint32_t file_no)
{
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, file_no);
    return fmt::format("{} ({}){}", name.substr(0, dot), file_no, name.substr(dot));
}

}   // namespace

std::vector<std::string> unique_names(std::span<Member const> members)
{
    std::vector<std::string> names(members.size());
    std::unordered_set<std::string> taken;
    std::vector<std::size_t> later;
    // every first holder keeps its name before any later one is marked, so a mark never takes
    // a name the player holds
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (taken.emplace(members[i].name).second)
            names[i] = std::string(members[i].name);
        else
            later.push_back(i);
    }
    for (auto const i : later) {
        auto name = marked(members[i].name, members[i].file_no);
        while (taken.contains(name))
            name = marked(name, members[i].file_no);
        taken.insert(name);
        names[i] = std::move(name);
    }
    return names;
}

std::optional<std::size_t> find_member(std::span<Member const> members, std::string_view name)
{
    // the first holder keeps its name: no marks to work out
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].name == name) return i;
    auto const names = unique_names(members);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

}   // namespace sablo::webdav
