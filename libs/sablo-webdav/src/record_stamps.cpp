#include "sablo/webdav/record_stamps.hpp"

#include <algorithm>

#include "record_key.hpp"

namespace sablo::webdav {

std::uint64_t RecordStamps::stamp(core::MemUnit mem_unit, std::uint32_t file_no)
{
    return frees_at_first_sight_.try_emplace(record_key(mem_unit, file_no), frees_).first->second;
}

void RecordStamps::freed(core::MemUnit mem_unit, std::uint32_t file_no)
{
    frees_at_first_sight_.erase(record_key(mem_unit, file_no));
    ++frees_;
}

void RecordStamps::keep_only(core::MemUnit mem_unit, std::vector<std::uint32_t> file_nos)
{
    std::sort(file_nos.begin(), file_nos.end());
    std::erase_if(frees_at_first_sight_, [&](auto const& entry) {
        return unit_of(entry.first) == mem_unit &&
               !std::binary_search(file_nos.begin(), file_nos.end(), number_of(entry.first));
    });
}

}   // namespace sablo::webdav
