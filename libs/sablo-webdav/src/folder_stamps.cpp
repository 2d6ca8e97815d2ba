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

FolderStamp FolderStamps::listed(std::string const& key, std::span<PropEntry const> members,
                                 std::uint64_t now_secs)
{
    auto const digest = members_digest(members);
    auto [at, first] = held_.try_emplace(key, Held{digest, date_base_seconds()});
    auto& held = at->second;
    // a change the share made or was told of is dated already
    if (!first && held.members && held.members != digest) held.since = std::max(now_secs, held.since + 1);
    held.members = digest;
    return stamp_of(key, held);
}

void FolderStamps::changed(std::string const& key, std::uint64_t now_secs)
{
    auto& held = held_.try_emplace(key, Held{std::nullopt, date_base_seconds()}).first->second;
    held.members.reset();
    // a date of one second: a change within the second of the last must still read as one
    held.since = std::max(now_secs, held.since + 1);
}

FolderStamp FolderStamps::held(std::string const& key) const
{
    auto const found = held_.find(key);
    return stamp_of(key, found != held_.end() ? found->second : Held{std::nullopt, date_base_seconds()});
}

void FolderStamps::keep_only_under(std::string_view parent, std::vector<std::string> kept)
{
    std::sort(kept.begin(), kept.end());
    std::erase_if(held_, [&](auto const& entry) {
        std::string_view const key = entry.first;
        return key.size() > parent.size() && key.starts_with(parent) &&
               !std::binary_search(kept.begin(), kept.end(), entry.first);
    });
}

}   // namespace sablo::webdav
