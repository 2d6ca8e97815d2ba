#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "sablo/webdav/owned_response.hpp"
#include "sablo/webdav/request_headers.hpp"

namespace sablo::webdav {

// How a request that only reads (GET, HEAD) or one that changes its target is answered when its
// conditions fail.
enum class Access { read, change };

// The answer of a request whose If-Match or If-None-Match does not hold for its target as it is
// now (`current`: the target's entity tag, nothing when it has none): 304 for a read whose
// If-None-Match names the target, otherwise 412. Nothing when the conditions hold.
std::optional<OwnedResponse> unmet_conditions(RequestHeaders const& headers,
                                              std::optional<std::string_view> current, Access access);

}   // namespace sablo::webdav
