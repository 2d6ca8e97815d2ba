#pragma once
#include <string_view>

namespace sablo::text::detail {

// The default Hanyu Pinyin reading of c: lower case, no tones, ü and ê as letters of their own.
// Empty when c has none; only the Chinese-character ranges can have one, and no kana has.
std::string_view pinyin_reading(char32_t c) noexcept;

}   // namespace sablo::text::detail
