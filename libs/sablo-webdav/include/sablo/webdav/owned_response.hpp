#pragma once
#include <cstdint>
#include <ostream>   // Beast's status header uses it without including it
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/status.hpp>

namespace sablo::webdav {

// The answer of every handler of the share: the request thread turns it into the HTTP answer.
struct OwnedResponse {
    std::uint16_t status = 200;   // as it goes on the wire
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};

    // Appends the pair; a second call with the same name gives a second header.
    OwnedResponse with_header(std::string_view name, std::string_view value) &&;

    static OwnedResponse text(boost::beast::http::status status, std::string body);
    static OwnedResponse empty(boost::beast::http::status status);
};

}   // namespace sablo::webdav
