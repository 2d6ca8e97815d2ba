#pragma once
#include <cstdint>
#include <string>

#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {

// One song the user chose, as the page sends it to the previews, the title batches and the
// selected repair: an object {"fileNo", "memUnit", "title"} or an array of those three.
struct RenameItemInput {
    std::uint32_t file_no = 0;
    core::MemUnit mem_unit = 0;
    std::string title;

    friend bool operator==(RenameItemInput const&, RenameItemInput const&) = default;
};

}   // namespace sablo::commands
