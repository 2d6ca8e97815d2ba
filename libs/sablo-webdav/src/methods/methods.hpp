#pragma once
// One handler per WebDAV method; handle_request routes to them on the verb.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/beast/http/status.hpp>

#include "sablo/core/asio.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/webdav/listing_cache.hpp"
#include "sablo/webdav/owned_response.hpp"

namespace sablo::webdav {

namespace http = boost::beast::http;

inline constexpr std::string_view kAllowedMethods = "OPTIONS, PROPFIND, GET, PUT, DELETE, MKCOL";

inline OwnedResponse not_connected_response()
{
    return OwnedResponse::text(http::status::service_unavailable, std::string(core::kNotConnected));
}

asio::awaitable<OwnedResponse> handle_propfind(std::string const& url, std::string const& depth,
                                               core::DeviceSlot& device, ListingCache& cache);
asio::awaitable<OwnedResponse> handle_get(std::string const& url, core::DeviceSlot& device);
asio::awaitable<OwnedResponse> handle_put(std::string const& url, std::string body, core::DeviceSlot& device,
                                          ListingCache& cache);
// The free bytes of the unit a PUT to `url` stores into, asked of the player before the body is
// read; nothing when the path stores no song or the player cannot tell (the handler answers then).
asio::awaitable<std::optional<std::uint64_t>> put_room(std::string const& url, core::DeviceSlot& device);
asio::awaitable<OwnedResponse> handle_mkcol(std::string const& url, core::DeviceSlot& device,
                                            ListingCache& cache);
asio::awaitable<OwnedResponse> handle_delete(std::string const& url, core::DeviceSlot& device,
                                             ListingCache& cache);

}   // namespace sablo::webdav
