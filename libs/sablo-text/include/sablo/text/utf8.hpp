#pragma once
// The one UTF-8 vocabulary of the back end: every library decodes, checks, repairs and cuts text here.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sablo::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// One character of a UTF-8 text. Well-formed means no overlong form, no surrogate and nothing above
// U+10FFFF. A byte that does not start a well-formed sequence is a character of its own with `valid`
// false and `code_point` U+FFFD, so a reader can copy it through and still move on one byte.
struct Utf8Char {
    char32_t code_point;
    std::size_t size;
    bool valid;
};

// The character starting at `pos` (pos < text.size()).
Utf8Char decode_at(std::string_view text, std::size_t pos) noexcept;

// The character that ends at `end` (end > 0); a stray byte when no well-formed one ends there.
Utf8Char decode_before(std::string_view text, std::size_t end) noexcept;

void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view bytes) noexcept;

// Each ill-formed sequence becomes one U+FFFD: the longest start of a well-formed sequence that the
// bytes hold, or else a single byte (the Unicode "maximal subpart" rule, as browsers decode).
std::string lossy_utf8(std::string_view bytes);

// The longest prefix of at most `max_bytes` that does not end inside a well-formed character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

// Raw fields read off the wire are bytes; these read them as text.
inline std::string_view as_chars(std::span<std::uint8_t const> bytes) noexcept
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}
inline bool is_valid_utf8(std::span<std::uint8_t const> bytes) noexcept
{
    return is_valid_utf8(as_chars(bytes));
}
inline std::string lossy_utf8(std::span<std::uint8_t const> bytes)
{
    return lossy_utf8(as_chars(bytes));
}

}   // namespace sablo::text
