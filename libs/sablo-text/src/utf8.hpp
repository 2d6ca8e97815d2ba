#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace sablo::text::detail {

// One character of a UTF-8 text. A byte that does not start a well-formed sequence is a character of
// its own with `valid` false: it is copied through untouched, so a stray byte never costs the title
// the text around it, and it counts as U+FFFD (neither letter, digit nor space) when classified.
struct Utf8Char {
    char32_t code_point;
    std::size_t size;
    bool valid;
};

inline constexpr char32_t kReplacement = 0xFFFD;

Utf8Char decode_at(std::string_view text, std::size_t pos) noexcept;

// The character that ends at `end` (end > 0); a stray byte when no well-formed one ends there.
Utf8Char decode_before(std::string_view text, std::size_t end) noexcept;

void append_utf8(std::string& out, char32_t code_point);

// Walks the characters of a text with their byte offsets.
class Utf8Reader {
public:
    explicit Utf8Reader(std::string_view text) noexcept : text_(text) {}
    bool done() const noexcept { return pos_ >= text_.size(); }
    std::size_t pos() const noexcept { return pos_; }
    Utf8Char peek() const noexcept { return decode_at(text_, pos_); }
    Utf8Char next() noexcept
    {
        auto const c = decode_at(text_, pos_);
        pos_ += c.size;
        return c;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}   // namespace sablo::text::detail
