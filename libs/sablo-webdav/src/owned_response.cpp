/*
 * Builds response values that own their headers and body; with_header works on an rvalue, so it
 * chains onto a fresh response and moves it along without copying the body.
 */
#include "sablo/webdav/owned_response.hpp"

namespace sablo::webdav {

OwnedResponse OwnedResponse::with_header(std::string_view name, std::string_view value) &&
{
    headers.emplace_back(std::string(name), std::string(value));
    return std::move(*this);
}

OwnedResponse OwnedResponse::text(boost::beast::http::status status, std::string body)
{
    return OwnedResponse{static_cast<std::uint16_t>(status), {}, std::move(body)};
}

OwnedResponse OwnedResponse::empty(boost::beast::http::status status)
{
    return OwnedResponse{static_cast<std::uint16_t>(status), {}, {}};
}

}   // namespace sablo::webdav
