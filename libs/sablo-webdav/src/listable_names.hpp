#pragma once
#include <optional>
#include <string_view>

#include "sablo/webdav/owned_response.hpp"

namespace sablo::webdav {

enum class NameOf { song, playlist };

// The refusal of a name the share could not list back as the client gave it: one holding a
// control character, "", "." or ".." (a client reads those as the folder or its parent), a song's
// that begins with the player's own "D:\" (its listing takes that off), or one whose stored form,
// `stored`, a record field keeps only cut. Nothing for a name that lists back.
std::optional<OwnedResponse> unlistable_name_refusal(NameOf kind, std::string_view name,
                                                     std::string_view stored);

}   // namespace sablo::webdav
