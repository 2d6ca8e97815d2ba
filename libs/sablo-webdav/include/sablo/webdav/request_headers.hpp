#pragma once
#include <optional>
#include <string>

namespace sablo::webdav {

// What of a request's headers the handlers act on beyond its method, target and Depth. A header
// sent on several lines is given as one, its values joined by ", ".
struct RequestHeaders {
    std::optional<std::string> if_match{};
    std::optional<std::string> if_none_match{};
    bool content_range = false;   // the request carries a Content-Range header

    bool conditional() const noexcept { return if_match || if_none_match; }
};

}   // namespace sablo::webdav
