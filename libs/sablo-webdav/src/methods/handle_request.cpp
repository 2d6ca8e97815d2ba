/*
 * Takes a request from its method to its response. handle_request answers by itself what needs no
 * player and hands the rest to the method's handler, which comes back to with_player for its turn.
 * Refusals that need no player come before the wait for it, while the stop of the share is looked
 * at after the wait.
 */
#include "sablo/webdav/handle_request.hpp"
#include "methods/methods.hpp"
#include "sablo/core/log.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {

// The parameters are taken by value so that they live in the coroutine while it is suspended; the
// handlers get references and the bare pointer stop into them.
asio::awaitable<OwnedResponse> handle_request(std::string method, std::string url, std::string depth,
                                              std::string body, std::shared_ptr<core::DeviceSlot> device,
                                              std::shared_ptr<ListingCache> cache,
                                              std::shared_ptr<std::atomic<bool> const> stopped,
                                              AnswerRoom answer_room, ChangeHold hold_change,
                                              RequestHeaders headers)
{
    auto const* stop = stopped.get();
    static auto const log = core::logger("sablo_webdav");
    log->debug("WebDAV {} {} (depth={}, body={}B)", method, url, depth, body.size());
    if (method == "OPTIONS")
        co_return OwnedResponse::empty(http::status::ok)
            .with_header("DAV", "1, 2")
            .with_header("Allow", kAllowedMethods)
            .with_header("MS-Author-Via", "DAV");
    if (!path_decodes(url))
        co_return OwnedResponse::text(http::status::bad_request, std::string(kPathNotUtf8));
    if (method == "PROPFIND") {
        auto response = co_await handle_propfind(url, depth, *device, *cache, stop);
        co_return response;
    }
    if (method == "GET" || method == "HEAD") {
        // Moving headers is fine here because this branch returns; the branches below still read
        // them.
        GetRequest const request{method == "HEAD", std::move(headers), std::move(answer_room)};
        auto response = co_await handle_get(url, request, *device, *cache, stop);
        co_return response;
    }
    // a part of a song stored as the whole of it would be another song
    if (method == "PUT" && headers.content_range)
        co_return OwnedResponse::text(http::status::bad_request, std::string(kPartialPutRefused));
    // Held until this coroutine ends, so the hold spans the whole change. An empty hold_change
    // means no hold is needed, while an empty result from it means the share has stopped.
    std::shared_ptr<void> change;
    if (hold_change && (method == "PUT" || method == "MKCOL" || method == "DELETE")) {
        change = hold_change();
        if (!change) co_return share_stopped_response();
    }
    if (method == "PUT") {
        auto response = co_await handle_put(url, std::move(body), headers, *device, *cache, stop);
        co_return response;
    }
    if (method == "MKCOL") {
        auto response = co_await handle_mkcol(url, *device, *cache, stop);
        co_return response;
    }
    if (method == "DELETE") {
        auto response = co_await handle_delete(url, headers, *device, *cache, stop);
        co_return response;
    }
    co_return OwnedResponse::empty(http::status::method_not_allowed).with_header("Allow", kAllowedMethods);
}

std::optional<OwnedResponse> unusable_player(core::DeviceSlot::Lock const& lock, StopFlag const* stopped)
{
    // Looked at before the player, so a stopped share without a player answers as stopped.
    if (stopped && stopped->load()) return share_stopped_response();
    if (!lock.is_open()) return not_connected_response();
    return std::nullopt;
}

asio::awaitable<OwnedResponse> with_player(std::string const& url, core::DeviceSlot& device,
                                           ListingCache& cache, StopFlag const* stopped, Route const& route)
{
    auto const node = resolve_path(url);
    // The lock is a local, so the player stays with this request until the route has finished.
    auto lock = co_await device.lock();
    if (auto refused = unusable_player(lock, stopped)) co_return std::move(*refused);
    cache.meet_player(lock.player_id());
    auto response = co_await route(node, lock.transport());
    // is_open is asked first because transport is used only on an open lock. Other statuses, such
    // as a 500, pass through unchanged.
    if (response.status == static_cast<std::uint16_t>(http::status::not_found) && lock.is_open() &&
        lock.transport().lost())
        co_return not_connected_response();
    co_return response;
}

}   // namespace sablo::webdav
