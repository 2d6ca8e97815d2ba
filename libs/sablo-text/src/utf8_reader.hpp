#pragma once
#include <cstddef>
#include <string_view>

#include "sablo/text/utf8.hpp"

namespace sablo::text::detail {

// Walks the characters of a text with their byte offsets; a stray byte is a character of its own.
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
