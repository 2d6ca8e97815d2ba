#pragma once
#include <memory>
#include <string>

#include "sablo/core/asio.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/webdav/listing_cache.hpp"
#include "sablo/webdav/owned_response.hpp"

namespace sablo::webdav {

// Answers one WebDAV request from plain values; never fails, every outcome is a response.
asio::awaitable<OwnedResponse> handle_request(std::string method, std::string url, std::string depth,
                                              std::string body, std::shared_ptr<core::DeviceSlot> device,
                                              std::shared_ptr<ListingCache> cache);

}   // namespace sablo::webdav
