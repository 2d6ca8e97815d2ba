#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace sablo::text::detail {

inline constexpr char32_t kKanaFirst = 0x3040;
inline constexpr char32_t kKanaLast = 0x30FF;

constexpr bool is_kana(char32_t c) noexcept
{
    return c >= kKanaFirst && c <= kKanaLast;
}

// Appending forms of the public functions, so the slug builds its output without temporaries.
void append_kana_words(std::string& out, std::string_view text, char32_t separator, bool capitalize);
void append_romaji(std::string& out, std::string_view syllable);

// Replaces the character that starts at `pos` in `out` by its full upper-case mapping.
void capitalize_at(std::string& out, std::size_t pos);

}   // namespace sablo::text::detail
