#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sablo/core/asio.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/webdav/listing_cache.hpp"
#include "sablo/webdav/owned_response.hpp"
#include "sablo/webdav/request_headers.hpp"
#include "sablo/webdav/server.hpp"

namespace sablo::webdav {

// Whether an answer of that many bytes may be held now. Asked under the hold of the player before
// a song is read for GET or HEAD, so it must not wait; when it says no, the song is not read and
// the answer is 503 (the caller waits for room without the player, then asks again).
using AnswerRoom = std::function<bool(std::uint64_t bytes)>;

// Answers one WebDAV request from plain values; never fails, every outcome is a response. Once
// `stopped` is set, a request that takes the player is answered 503 and changes nothing. A request
// that may change the player holds `hold_change` while it is handled, and is answered as for a
// stopped share when it gets nothing. `headers`: the request's conditions, honoured as HTTP asks
// (412, or 304 for a GET or HEAD, and nothing done, when they fail), and a PUT's Content-Range,
// refused.
asio::awaitable<OwnedResponse> handle_request(std::string method, std::string url, std::string depth,
                                              std::string body, std::shared_ptr<core::DeviceSlot> device,
                                              std::shared_ptr<ListingCache> cache,
                                              std::shared_ptr<std::atomic<bool> const> stopped = nullptr,
                                              AnswerRoom answer_room = {}, ChangeHold hold_change = {},
                                              RequestHeaders headers = {});

}   // namespace sablo::webdav
