#include "pinyin.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "pinyin_table.hpp"

namespace sablo::text::detail {

namespace {

// The blocks of Chinese characters (and 〇) the reading table was built for; anything outside them
// never joins a run, whatever a future table might list.
constexpr std::array<std::pair<char32_t, char32_t>, 5> kReadableRanges{{
    {0x3007, 0x9FFF},
    {0xE815, 0xE864},
    {0xFA18, 0xFA18},
    {0x20000, 0x2EBD9},
    {0x2F835, 0x32389},
}};

bool in_readable_ranges(char32_t c) noexcept
{
    return std::any_of(kReadableRanges.begin(), kReadableRanges.end(),
                       [c](auto const& range) { return c >= range.first && c <= range.second; });
}

}   // namespace

std::string_view pinyin_reading(char32_t c) noexcept
{
    if (c < kReadableRanges.front().first || !in_readable_ranges(c)) return {};
    if (c >= kPinyinBmpFirst && c < kPinyinBmpEnd) {
        auto const slot = kPinyinBmp[c - kPinyinBmpFirst];
        return slot == 0 ? std::string_view{} : kPinyinReadings[slot - 1];
    }
    auto const* const end = kPinyinOther + kPinyinOtherCount;
    auto const* const it = std::lower_bound(
        kPinyinOther, end, c, [](PinyinEntry const& entry, char32_t cp) { return entry.code_point < cp; });
    if (it == end || it->code_point != c) return {};
    return kPinyinReadings[it->reading];
}

}   // namespace sablo::text::detail
