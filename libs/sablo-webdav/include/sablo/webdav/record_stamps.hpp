#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sablo/core/protocol/requests.hpp"

namespace sablo::webdav {

// The share's own mark of a record beside what the record says of itself: how many frees the share
// had been told of when it first saw the record. A record stored under a freed number is first seen
// after that free, so it never bears the mark of the one before it, even when number, size, length
// and date all match. Marks are held for records seen and not yet gone, so what is held is bounded
// by what the player holds. Not locked: its owner's lock guards it.
class RecordStamps {
public:
    std::uint64_t stamp(core::MemUnit mem_unit, std::uint32_t file_no);
    void freed(core::MemUnit mem_unit, std::uint32_t file_no);
    // The unit was read whole: a record not on it is gone, and so is its mark.
    void keep_only(core::MemUnit mem_unit, std::vector<std::uint32_t> file_nos);

private:
    std::unordered_map<std::uint64_t, std::uint64_t> frees_at_first_sight_;
    std::uint64_t frees_ = 0;
};

}   // namespace sablo::webdav
