#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sablo::test {

// The title field's bytes up to its first NUL, as the player holds them: other bytes may decode
// to the same text, so a test of what was written looks at these.
inline std::string title_field_bytes(std::span<std::uint8_t const> record)
{
    constexpr std::size_t kTitleAt = 256;
    constexpr std::size_t kFieldSize = 64;
    auto const field = record.subspan(kTitleAt, kFieldSize);
    auto const end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return {field.begin(), end};
}

}   // namespace sablo::test
