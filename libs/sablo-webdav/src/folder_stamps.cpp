#include "sablo/webdav/folder_stamps.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "sablo/webdav/prop_entry.hpp"

namespace sablo::webdav {
namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ULL;

std::uint64_t fold(std::uint64_t h, std::string_view text) noexcept
{
    for (auto const c : text)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    // a separator no text holds, so "ab"+"c" and "a"+"bc" differ
    return (h ^ 0xffU) * 0x100000001b3ULL;
}

// The members' names in their order, and each song's version; a folder among them counts by its
// name alone, so the tag of one says nothing of another's.
std::uint64_t members_digest(std::span<PropEntry const> members) noexcept
{
    auto h = kFnvBasis;
    for (auto const& member : members) {
        h = fold(h, member.href);
        if (!member.is_collection) h = fold(h, member.etag);
    }
    return h;
}

}   // namespace

FolderStamp FolderStamps::stamp_of(std::string const& key, Held const& held)
{
    // each change moves the date by a second at least, so the date tells the versions apart
    return {fmt::format("\"dir-{:x}-t{}\"", fold(kFnvBasis, key), held.since), format_http_date(held.since)};
}

FolderStamps::Held& FolderStamps::entry(std::string const& key)
{
    // a folder that went and came again starts past every date the one before it had
    auto const start =
        dropped_since_ ? std::max(date_base_seconds(), dropped_since_ + 1) : date_base_seconds();
    return held_.try_emplace(key, Held{std::nullopt, start}).first->second;
}

void FolderStamps::moved(Held& held, std::uint64_t now_secs)
{
    // unseen since its last move, the date tells no version apart yet: the move stands for this
    // change too
    held.since = held.shown ? std::max(now_secs, held.since + 1) : std::max(now_secs, held.since);
    held.shown = false;
}

FolderStamp FolderStamps::listed(std::string const& key, std::span<PropEntry const> members,
                                 std::uint64_t now_secs)
{
    auto const digest = members_digest(members);
    auto& held = entry(key);
    // a change the share made or was told of is dated already; a first listing has nothing to
    // compare with
    if (held.members && held.members != digest) moved(held, now_secs);
    held.members = digest;
    held.shown = true;
    return stamp_of(key, held);
}

void FolderStamps::changed(std::string const& key, std::uint64_t now_secs)
{
    auto& held = entry(key);
    held.members.reset();
    moved(held, now_secs);
}

FolderStamp FolderStamps::held(std::string const& key) const
{
    auto const found = held_.find(key);
    return found != held_.end() ? stamp_of(key, found->second) : FolderStamp{};
}

FolderStamp FolderStamps::shown(std::string const& key)
{
    auto& held = entry(key);
    held.shown = true;
    return stamp_of(key, held);
}

void FolderStamps::keep_only_under(std::string_view parent, std::vector<std::string> kept)
{
    std::sort(kept.begin(), kept.end());
    std::erase_if(held_, [&](auto const& entry) {
        std::string_view const key = entry.first;
        bool const dropped = key.size() > parent.size() && key.starts_with(parent) &&
                             !std::binary_search(kept.begin(), kept.end(), entry.first);
        if (dropped) dropped_since_ = std::max(dropped_since_, entry.second.since);
        return dropped;
    });
}

}   // namespace sablo::webdav
