/*
 * Counts how often a record's number was freed, per unit, for at most kNumbersHeld numbers; one
 * not held has stamp 0.
 */
#include "sablo/webdav/record_stamps.hpp"

#include <algorithm>

#include "record_key.hpp"

namespace sablo::webdav {

std::uint64_t RecordStamps::stamp(core::MemUnit mem_unit, std::uint32_t file_no) const
{
    auto const found = frees_of_number_.find(record_key(mem_unit, file_no));
    return found == frees_of_number_.end() ? 0 : found->second.count;
}

void RecordStamps::freed(core::MemUnit mem_unit, std::uint32_t file_no)
{
    auto& frees = frees_of_number_[record_key(mem_unit, file_no)];
    ++frees.count;
    // `frees_` rises with each call, so the smallest `last` marks the number freed longest ago,
    // the one dropped when full.
    frees.last = ++frees_;
    if (frees_of_number_.size() <= kNumbersHeld) return;
    auto const oldest =
        std::min_element(frees_of_number_.begin(), frees_of_number_.end(),
                         [](auto const& a, auto const& b) { return a.second.last < b.second.last; });
    frees_of_number_.erase(oldest);
}

}   // namespace sablo::webdav
