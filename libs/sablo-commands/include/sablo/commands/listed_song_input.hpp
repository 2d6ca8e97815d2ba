#pragma once
#include <cstdint>

#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {

// One song as the page listed it, in a batch delete: an object {"fileNo", "memUnit", "name",
// "title", "size"} or an array of those five, the last three as the listing answered them.
struct ListedSongInput {
    std::uint32_t file_no = 0;
    core::MemUnit mem_unit = 0;
    core::ListedSong listed;

    friend bool operator==(ListedSongInput const&, ListedSongInput const&) = default;
};

}   // namespace sablo::commands
