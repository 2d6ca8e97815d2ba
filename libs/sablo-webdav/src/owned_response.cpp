#include "sablo/webdav/owned_response.hpp"

namespace sablo::webdav {

OwnedResponse OwnedResponse::with_header(std::string_view name, std::string_view value) &&
{
    headers.emplace_back(std::string(name), std::string(value));
    return std::move(*this);
}

OwnedResponse OwnedResponse::text(std::uint16_t status, std::string body)
{
    return OwnedResponse{status, {}, std::move(body)};
}

OwnedResponse OwnedResponse::empty(std::uint16_t status)
{
    return OwnedResponse{status, {}, {}};
}

}   // namespace sablo::webdav
