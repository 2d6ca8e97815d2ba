#pragma once
#include <cstdint>

#include "sablo/core/protocol/requests.hpp"

namespace sablo::webdav {

// A record's number is its unit's own, so a record is known by both.
constexpr std::uint64_t record_key(core::MemUnit mem_unit, std::uint32_t file_no)
{
    return (std::uint64_t{mem_unit} << 32U) | file_no;
}

constexpr core::MemUnit unit_of(std::uint64_t record_key)
{
    return static_cast<core::MemUnit>(record_key >> 32U);
}

constexpr std::uint32_t number_of(std::uint64_t record_key)
{
    return static_cast<std::uint32_t>(record_key);
}

}   // namespace sablo::webdav
