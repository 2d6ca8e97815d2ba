#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/core/protocol/requests.hpp"
#include "sablo/webdav/listing_cache.hpp"

namespace sablo::webdav {

// One member of a share folder: its name as the player gives it, the number that tells it apart,
// its unit (a folder may gather both units), its size, its length in seconds and its date (songs
// only).
struct Member {
    std::string_view name;
    std::uint32_t file_no = 0;
    core::MemUnit mem_unit = 0;
    std::uint64_t size = 0;
    std::uint32_t time = 0;
    std::uint32_t mod_date = 0;
    // which of the folder's members of this record it is, from 0: a playlist may hold a song twice
    std::uint32_t occurrence = 0;
};

// The names the members go by in their folder, in their order, each its own. A member the folder
// listed before (`listed`) keeps the name it was listed under. Of the others that share a name,
// the one of the lowest file number (the first of those) keeps it unless a listed member holds
// it; each other carries its file number before the extension, "a (12).mp3". A song's later entries
// in a playlist, once that name is taken, carry its number and their place among the song's entries,
// "a (12-3).mp3" for its third. Should that name be taken too, the number is put in once more,
// "a (12) (12).mp3". A folder without a clash keeps every name.
std::vector<std::string> unique_names(std::span<Member const> members, ListedNames const& listed = {});

// The member that goes by `name` in the folder as it is listed now: nothing for a name no member
// holds, also one a member that has gone was listed under, nor for a name the share removed or
// whose record was freed.
std::optional<std::size_t> find_member(std::span<Member const> members, std::string_view name,
                                       ListedNames const& listed = {});

// The folder holds these members now: its memory keeps the names that reach one of them or that one
// of them could go by, and the newest few others.
void keep_reachable(FolderNames const& listed, std::span<Member const> members);

// Each name of `names` with the member it names: what the folder remembers once it is listed.
ListedNames listed_holders(std::span<Member const> members, std::span<std::string const> names);
NameHolder holder_of(Member const& member);

}   // namespace sablo::webdav
