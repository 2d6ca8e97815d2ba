#include "member_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "record_key.hpp"

namespace sablo::webdav {
namespace {

std::string marked(std::string_view name, std::string_view mark)
{
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, mark);
    return fmt::format("{} ({}){}", name.substr(0, dot), mark, name.substr(dot));
}

std::string marked(std::string_view name, std::uint32_t file_no)
{
    return marked(name, std::to_string(file_no));
}

// A song stored later under a freed number, if it was not told, differs in its stored name, unit,
// size, length or date.
bool is_listed_member(NameHolder const& held, Member const& member)
{
    return !held.gone && !held.freed && held.file_no == member.file_no && held.mem_unit == member.mem_unit &&
           held.occurrence == member.occurrence && held.size == member.size && held.time == member.time &&
           held.name == member.name && (!held.mod_date || *held.mod_date == member.mod_date);
}

// The member that keeps each plain name among those not named yet: the lowest number.
std::unordered_map<std::string_view, std::size_t> holders(std::span<Member const> members,
                                                          std::vector<bool> const& named)
{
    std::unordered_map<std::string_view, std::size_t> holder;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (named[i]) continue;
        auto const [at, first] = holder.emplace(members[i].name, i);
        if (!first && members[i].file_no < members[at->second].file_no) at->second = i;
    }
    return holder;
}

// "a (12).mp3" and "a (12-3).mp3" → "a.mp3" and 12: the name `marked` put the number into.
std::optional<std::pair<std::string, std::uint32_t>> unmarked(std::string_view name)
{
    auto const dot = name.rfind('.');
    bool const has_ext = dot != std::string_view::npos && dot != 0;
    auto const stem = has_ext ? name.substr(0, dot) : name;
    auto const ext = has_ext ? name.substr(dot) : std::string_view();
    auto const open = stem.rfind(" (");
    if (open == std::string_view::npos || !stem.ends_with(')')) return std::nullopt;
    auto digits = stem.substr(open + 2, stem.size() - open - 3);
    // an entry's mark: the song's number and which of its entries
    if (auto const dash = digits.find('-'); dash != std::string_view::npos) {
        auto const nth = digits.substr(dash + 1);
        if (nth.empty() || !std::all_of(nth.begin(), nth.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        digits = digits.substr(0, dash);
    }
    std::uint32_t number = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return std::pair(fmt::format("{}{}", stem.substr(0, open), ext), number);
}

}   // namespace

void keep_reachable(FolderNames const& listed, std::span<Member const> members)
{
    std::unordered_multimap<std::string_view, std::uint32_t> by_name;
    std::unordered_multimap<std::uint64_t, std::size_t> by_number;
    for (std::size_t i = 0; i < members.size(); ++i) {
        by_name.emplace(members[i].name, members[i].file_no);
        by_number.emplace(record_key(members[i].mem_unit, members[i].file_no), i);
    }
    auto const holds = [&](std::string_view name, std::uint32_t file_no) {
        auto const [first, last] = by_name.equal_range(name);
        return std::any_of(first, last, [&](auto const& member) { return member.second == file_no; });
    };
    listed.keep([&](std::string const& name, NameHolder const& held) {
        auto const [first, last] = by_number.equal_range(record_key(held.mem_unit, held.file_no));
        for (auto at = first; at != last; ++at)
            if (is_listed_member(held, members[at->second])) return true;
        if (by_name.contains(name)) return true;
        // a name the listing gives a member of a clashing name: its own with its number, once or more
        std::optional<std::uint32_t> number;
        for (auto plain = unmarked(name); plain; plain = unmarked(plain->first)) {
            if (number && *number != plain->second) return false;
            number = plain->second;
            if (holds(plain->first, *number)) return true;
        }
        return false;
    });
}

std::vector<std::string> unique_names(std::span<Member const> members, ListedNames const& listed)
{
    std::vector<std::string> names(members.size());
    std::vector<bool> named(members.size());
    std::unordered_set<std::string> taken;
    auto const name = [&](std::size_t i, std::string given) {
        taken.insert(given);
        names[i] = std::move(given);
        named[i] = true;
    };
    // a listed member keeps its name, whoever else now holds a name like it
    std::unordered_multimap<std::uint64_t, std::size_t> by_number;
    if (!listed.empty())
        for (std::size_t i = 0; i < members.size(); ++i)
            by_number.emplace(record_key(members[i].mem_unit, members[i].file_no), i);
    for (auto const& [listed_name, held] : listed) {
        auto const [first, last] = by_number.equal_range(record_key(held.mem_unit, held.file_no));
        for (auto at = first; at != last; ++at) {
            if (named[at->second] || !is_listed_member(held, members[at->second])) continue;
            name(at->second, listed_name);
            break;
        }
    }
    // every holder keeps its name before any other is marked, so a mark never takes a name the
    // player holds
    std::vector<std::size_t> later;
    auto const holder = holders(members, named);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (named[i]) continue;
        if (holder.at(members[i].name) == i && !taken.contains(std::string(members[i].name)))
            name(i, std::string(members[i].name));
        else
            later.push_back(i);
    }
    for (auto const i : later) {
        auto given = marked(members[i].name, members[i].file_no);
        // a song's later entries in a playlist: each marked once, by the song's number and its place
        // among the song's entries
        if (taken.contains(given) && members[i].occurrence > 0)
            given =
                marked(members[i].name, fmt::format("{}-{}", members[i].file_no, members[i].occurrence + 1));
        while (taken.contains(given))
            given = marked(given, members[i].file_no);
        name(i, std::move(given));
    }
    return names;
}

std::optional<std::size_t> find_member(std::span<Member const> members, std::string_view name,
                                       ListedNames const& listed)
{
    if (auto const held = listed.find(std::string(name));
        held != listed.end() && (held->second.gone || held->second.freed))
        return std::nullopt;
    auto const names = unique_names(members, listed);
    auto const held = listed.find(std::string(name));
    for (std::size_t i = 0; i < names.size(); ++i)
        // a listed name reaches the member it was listed for, never one that took it since
        if (names[i] == name) {
            if (held != listed.end() && !is_listed_member(held->second, members[i])) return std::nullopt;
            return i;
        }
    return std::nullopt;
}

NameHolder holder_of(Member const& member)
{
    NameHolder held{std::string(member.name), member.file_no, member.mem_unit, member.size, member.time,
                    member.mod_date};
    held.occurrence = member.occurrence;
    return held;
}

ListedNames listed_holders(std::span<Member const> members, std::span<std::string const> names)
{
    ListedNames held;
    for (std::size_t i = 0; i < members.size(); ++i)
        held.emplace(names[i], holder_of(members[i]));
    return held;
}

}   // namespace sablo::webdav
