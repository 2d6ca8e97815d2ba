#include "sablo/webdav/listing_cache.hpp"

#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

std::string_view trim_trailing_slashes(std::string_view path) noexcept
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

std::string_view last_segment(std::string_view href) noexcept
{
    auto const trimmed = trim_trailing_slashes(href);
    auto const slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

}   // namespace

ListingCache::ListingCache() : now_([] { return std::chrono::steady_clock::now(); }) {}

void ListingCache::set_clock(Clock clock)
{
    std::lock_guard hold(mutex_);
    now_ = std::move(clock);
}

void ListingCache::clear()
{
    std::lock_guard hold(mutex_);
    map_.clear();
}

std::size_t ListingCache::size() const
{
    std::lock_guard hold(mutex_);
    return map_.size();
}

std::optional<Listing> cache_get(ListingCache& cache, std::string_view key)
{
    std::lock_guard hold(cache.mutex_);
    auto const found = cache.map_.find(std::string(key));
    if (found == cache.map_.end()) return std::nullopt;
    auto const now = cache.now_();
    auto const& cached = found->second;
    // a clock that reads earlier than the store counts as fresh
    if (now >= cached.stored_at &&
        std::chrono::duration_cast<std::chrono::seconds>(now - cached.stored_at).count() > 9)
        return std::nullopt;
    return Listing{cached.entry, cached.children};
}

void cache_set(ListingCache& cache, std::string_view key, PropEntry entry, std::vector<PropEntry> children)
{
    std::lock_guard hold(cache.mutex_);
    cache.map_.insert_or_assign(std::string(key),
                                CachedListing{std::move(entry), std::move(children), cache.now_()});
}

void cache_invalidate_path(ListingCache& cache, std::string_view path)
{
    std::lock_guard hold(cache.mutex_);
    cache.map_.erase(std::string(path));
    auto const trimmed = trim_trailing_slashes(path);
    if (auto const slash = trimmed.rfind('/'); slash != std::string_view::npos)
        cache.map_.erase(std::string(trimmed.substr(0, slash)) + "/");
    if (path.find(kInternalName) != std::string_view::npos || path.find(kSdName) != std::string_view::npos)
        cache.map_.erase("/歌曲/_全部歌曲/");
}

std::optional<PropEntry> try_cache_lookup_child(ListingCache& cache, std::string_view path)
{
    auto const trimmed = trim_trailing_slashes(path);
    if (trimmed.empty() || path.ends_with('/')) return std::nullopt;
    auto const slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto const parent = cache_get(cache, std::string(trimmed.substr(0, slash)) + "/");
    if (!parent) return std::nullopt;
    auto const name = trimmed.substr(slash + 1);
    for (auto const& child : parent->children)
        if (last_segment(child.href) == name || child.display_name == name) return child;
    return std::nullopt;
}

}   // namespace sablo::webdav
