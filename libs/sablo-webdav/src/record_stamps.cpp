#include "sablo/webdav/record_stamps.hpp"

#include <algorithm>

namespace sablo::webdav {
namespace {

std::uint64_t key_of(core::MemUnit mem_unit, std::uint32_t file_no)
{
    return (std::uint64_t{mem_unit} << 32U) | file_no;
}

}   // namespace

std::uint64_t RecordStamps::stamp(core::MemUnit mem_unit, std::uint32_t file_no)
{
    return seen_.try_emplace(key_of(mem_unit, file_no), frees_).first->second;
}

void RecordStamps::freed(core::MemUnit mem_unit, std::uint32_t file_no)
{
    seen_.erase(key_of(mem_unit, file_no));
    ++frees_;
}

void RecordStamps::keep_only(core::MemUnit mem_unit, std::vector<std::uint32_t> file_nos)
{
    std::sort(file_nos.begin(), file_nos.end());
    std::erase_if(seen_, [&](auto const& entry) {
        return entry.first >> 32U == mem_unit &&
               !std::binary_search(file_nos.begin(), file_nos.end(), static_cast<std::uint32_t>(entry.first));
    });
}

}   // namespace sablo::webdav
