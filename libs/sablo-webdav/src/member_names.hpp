#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/webdav/listing_cache.hpp"

namespace sablo::webdav {

// One member of a share folder: its name as the player gives it and the number that tells it apart.
struct Member {
    std::string_view name;
    std::uint32_t file_no = 0;
};

// The names the members go by in their folder, in their order, each its own. Of the members that
// share a name, the one the folder last listed under it (`listed`) keeps it while it stays, or
// else the one of the lowest file number (the first of those); each other carries its file number
// before the extension, "a (12).mp3", and should that name be taken too, the number is put in once
// more, "a (12) (12).mp3". A folder without a clash keeps every name.
std::vector<std::string> unique_names(std::span<Member const> members, ListedNames const& listed = {});

// The member that goes by `name` in the folder.
std::optional<std::size_t> find_member(std::span<Member const> members, std::string_view name,
                                       ListedNames const& listed = {});

// Of each name, the file number of the member that went by it in `names`: what the folder
// remembers once it is listed, as a name alone now may clash with a song stored next.
ListedNames listed_holders(std::span<Member const> members, std::span<std::string const> names);

}   // namespace sablo::webdav
