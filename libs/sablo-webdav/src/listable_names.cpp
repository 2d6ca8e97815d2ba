#include "listable_names.hpp"

#include <algorithm>

#include <boost/beast/http/status.hpp>

#include "errors.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::webdav {

std::optional<OwnedResponse> unlistable_name_refusal(NameOf kind, std::string_view name,
                                                     std::string_view stored)
{
    namespace http = boost::beast::http;
    auto const control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; };
    auto const a_folder_of_the_path = name.empty() || name == "." || name == "..";
    if (a_folder_of_the_path || (kind == NameOf::song && name.starts_with("D:\\")) ||
        std::any_of(name.begin(), name.end(), control))
        return OwnedResponse::text(http::status::forbidden, name_not_listable(name));
    // Stored cut, the name would find nothing at the URL just used, and a folder copied again
    // would store it again on every run.
    if (!core::field_keeps_whole(stored))
        return OwnedResponse::text(http::status::forbidden, name_too_long(name));
    return std::nullopt;
}

}   // namespace sablo::webdav
