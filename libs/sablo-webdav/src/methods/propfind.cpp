/*
 * Answers PROPFIND, from the listing cache when it can. A cached listing is rendered at once, and
 * for Depth 0 the entry try_cache_lookup_child finds will do as well. Otherwise with_player runs
 * listed() against the device, which builds a fresh listing, caches it under the normalized URL
 * and renders it as multistatus XML.
 */
#include "errors.hpp"
#include "methods/methods.hpp"
#include "propfind_listing.hpp"
#include "sablo/core/error.hpp"

namespace sablo::webdav {
namespace {

OwnedResponse multistatus(PropEntry const& own, std::span<PropEntry const> children, bool depth_zero)
{
    return OwnedResponse::text(http::status::multi_status, build_multistatus_xml(own, children, depth_zero))
        .with_header("Content-Type", "application/xml; charset=utf-8")
        .with_header("DAV", "1, 2");
}

asio::awaitable<OwnedResponse> listed(DavNode const& node, core::Transport& transport, ListingCache& cache,
                                      std::string const& key, bool depth_zero)
{
    std::optional<Listing> listing;
    std::string failure;
    // Only a SabloError becomes an answer here; any other exception passes through to the caller.
    try {
        listing = co_await propfind_listing(node, transport, cache);
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    if (!listing) co_return OwnedResponse::text(http::status::not_found, std::move(failure));
    // only an answer that shows the folder's members changes what their names reach
    if (listing->unshown && !depth_zero) {
        cache.remember_listed(std::move(*listing->unshown));
        // Moving the value out leaves the optional engaged, so without this reset the cached copy
        // would carry an emptied record.
        listing->unshown.reset();
    }
    cache_set(cache, key, listing->entry, listing->children, std::move(listing->unshown));
    co_return multistatus(listing->entry, listing->children, depth_zero);
}

}   // namespace

asio::awaitable<OwnedResponse> handle_propfind(std::string const& url, std::string const& depth,
                                               core::DeviceSlot& device, ListingCache& cache,
                                               StopFlag const* stopped)
{
    if (depth == "infinity")
        co_return OwnedResponse::text(http::status::forbidden, std::string(kDepthInfinityRefused));
    // Any value other than "0" and "infinity", an absent one included, is answered as Depth 1.
    bool const depth_zero = depth == "0";
    // Differently escaped spellings share one cache entry: "/a%20b" and "/a b" both give "/a b".
    auto const key = normalize_url(url);
    if (auto const cached = cache_get(cache, key, !depth_zero))
        co_return multistatus(cached->entry, cached->children, depth_zero);
    if (depth_zero)
        if (auto const child = try_cache_lookup_child(cache, key)) co_return multistatus(*child, {}, true);

    auto response = co_await with_player(url, device, cache, stopped,
                                         [&](DavNode const& node, core::Transport& transport) {
                                             return listed(node, transport, cache, key, depth_zero);
                                         });
    co_return response;
}

}   // namespace sablo::webdav
