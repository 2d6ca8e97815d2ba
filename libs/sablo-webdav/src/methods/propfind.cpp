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

}   // namespace

asio::awaitable<OwnedResponse> handle_propfind(std::string const& url, std::string const& depth,
                                               core::DeviceSlot& device, ListingCache& cache,
                                               StopFlag const* stopped)
{
    if (depth == "infinity")
        co_return OwnedResponse::text(http::status::forbidden, std::string(kDepthInfinityRefused));
    bool const depth_zero = depth == "0";
    auto const key = normalize_url(url);
    if (auto const cached = cache_get(cache, key))
        co_return multistatus(cached->entry, cached->children, depth_zero);
    if (depth_zero)
        if (auto const child = try_cache_lookup_child(cache, key)) co_return multistatus(*child, {}, true);

    auto const node = resolve_path(url);
    auto lock = co_await device.lock();
    if (auto refused = unusable_player(lock, cache, stopped)) co_return std::move(*refused);
    std::optional<Listing> listing;
    std::string failure;
    try {
        listing = co_await propfind_listing(node, lock.transport(), cache);
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    if (!listing)
        co_return unless_player_left(lock, OwnedResponse::text(http::status::not_found, std::move(failure)));
    cache_set(cache, key, listing->entry, listing->children);
    co_return multistatus(listing->entry, listing->children, depth_zero);
}

}   // namespace sablo::webdav
