#pragma once
// One handler per WebDAV method; handle_request routes to them on the verb.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/beast/http/status.hpp>

#include "errors.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/webdav/dav_node.hpp"
#include "sablo/webdav/handle_request.hpp"
#include "sablo/webdav/listing_cache.hpp"
#include "sablo/webdav/owned_response.hpp"
#include "sablo/webdav/request_headers.hpp"

namespace sablo::webdav {

namespace http = boost::beast::http;

inline constexpr std::string_view kAllowedMethods = "OPTIONS, PROPFIND, GET, PUT, DELETE, MKCOL";
// What a playlist's folder takes: a song put into it, its removal, and looks.
inline constexpr std::string_view kFolderMethods = "OPTIONS, PROPFIND, PUT, DELETE";

inline OwnedResponse not_connected_response()
{
    return OwnedResponse::text(http::status::service_unavailable, std::string(core::kNotConnected));
}

inline OwnedResponse share_stopped_response()
{
    return OwnedResponse::text(http::status::service_unavailable, std::string(kShareStopped));
}

// Set once the share is stopped; no flag: never.
using StopFlag = std::atomic<bool>;

// The answer of a request that cannot use the player it took: none is open, or the share stopped
// while the request waited for it (it then changes nothing).
std::optional<OwnedResponse> unusable_player(core::DeviceSlot::Lock const& lock, StopFlag const* stopped);

// What a method does with the node its URL names, on a usable player.
using Route = std::function<asio::awaitable<OwnedResponse>(DavNode const& node, core::Transport& transport)>;

// A request's turn with the player, the same for every method that reads or changes it: the URL
// resolved, the player held and checked, met by the cache (names listed for a player that has since
// left the slot reach nothing on this one), then the route; a lookup that found nothing because the
// player left says nothing of what it looked for, so its answer is as for no player.
asio::awaitable<OwnedResponse> with_player(std::string const& url, core::DeviceSlot& device,
                                           ListingCache& cache, StopFlag const* stopped, Route const& route);

asio::awaitable<OwnedResponse> handle_propfind(std::string const& url, std::string const& depth,
                                               core::DeviceSlot& device, ListingCache& cache,
                                               StopFlag const* stopped = nullptr);
// What of a GET or HEAD decides its answer beyond its URL.
struct GetRequest {
    bool head = false;
    RequestHeaders headers{};
    AnswerRoom answer_room{};
};
asio::awaitable<OwnedResponse> handle_get(std::string const& url, GetRequest const& request,
                                          core::DeviceSlot& device, ListingCache& cache,
                                          StopFlag const* stopped = nullptr);
asio::awaitable<OwnedResponse> handle_put(std::string const& url, std::string body,
                                          RequestHeaders const& headers, core::DeviceSlot& device,
                                          ListingCache& cache, StopFlag const* stopped = nullptr);
// What is known of a PUT to `url` before its body is read: the answer, when it does not depend on
// the body, or else the most bytes the body may bring for the unit to hold it with its record;
// nothing when the player cannot tell.
struct PutDecision {
    std::optional<OwnedResponse> answer;
    std::optional<std::uint64_t> room;
};
asio::awaitable<PutDecision> decide_put(std::string const& url, RequestHeaders const& headers,
                                        core::DeviceSlot& device, ListingCache& cache,
                                        StopFlag const* stopped = nullptr);
asio::awaitable<OwnedResponse> handle_mkcol(std::string const& url, core::DeviceSlot& device,
                                            ListingCache& cache, StopFlag const* stopped = nullptr);
asio::awaitable<OwnedResponse> handle_delete(std::string const& url, RequestHeaders const& headers,
                                             core::DeviceSlot& device, ListingCache& cache,
                                             StopFlag const* stopped = nullptr);

}   // namespace sablo::webdav
