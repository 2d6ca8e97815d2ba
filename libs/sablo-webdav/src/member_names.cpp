#include "member_names.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

namespace sablo::webdav {
namespace {

std::string marked(std::string_view name, std::uint32_t file_no)
{
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, file_no);
    return fmt::format("{} ({}){}", name.substr(0, dot), file_no, name.substr(dot));
}

// The member that keeps each name: the listed one while it stays, else the lowest number.
std::unordered_map<std::string_view, std::size_t> holders(std::span<Member const> members,
                                                          ListedNames const& listed)
{
    std::unordered_map<std::string_view, std::size_t> holder;
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto const [at, first] = holder.emplace(members[i].name, i);
        if (first) continue;
        auto const kept = listed.find(std::string(members[i].name));
        auto const listed_here = [&](std::size_t j) {
            return kept != listed.end() && members[j].file_no == kept->second;
        };
        auto& current = at->second;
        if (listed_here(current)) continue;
        if (listed_here(i) || members[i].file_no < members[current].file_no) current = i;
    }
    return holder;
}

}   // namespace

std::vector<std::string> unique_names(std::span<Member const> members, ListedNames const& listed)
{
    std::vector<std::string> names(members.size());
    std::unordered_set<std::string> taken;
    std::vector<std::size_t> later;
    // every holder keeps its name before any other is marked, so a mark never takes a name the
    // player holds
    auto const holder = holders(members, listed);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (holder.at(members[i].name) == i) {
            names[i] = std::string(members[i].name);
            taken.insert(names[i]);
        } else {
            later.push_back(i);
        }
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

std::optional<std::size_t> find_member(std::span<Member const> members, std::string_view name,
                                       ListedNames const& listed)
{
    auto const names = unique_names(members, listed);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    // a song listed under its marked name while another shared it keeps that name once the other
    // has gone
    for (std::size_t i = 0; i < members.size(); ++i)
        if (marked(members[i].name, members[i].file_no) == name) return i;
    return std::nullopt;
}

ListedNames listed_holders(std::span<Member const> members, std::span<std::string const> names)
{
    ListedNames held;
    for (std::size_t i = 0; i < members.size(); ++i)
        if (names[i] == members[i].name) held.emplace(names[i], members[i].file_no);
    return held;
}

}   // namespace sablo::webdav
