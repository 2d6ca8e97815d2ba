#include "utf8.hpp"

namespace sablo::text::detail {

namespace {

bool is_continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

}   // namespace

Utf8Char decode_at(std::string_view text, std::size_t pos) noexcept
{
    Utf8Char const stray{kReplacement, 1, false};
    auto const rest = text.size() - pos;
    auto const b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t size;
    char32_t cp;
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        size = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        size = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        size = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return stray;
    }
    if (rest < size) return stray;
    auto const b1 = static_cast<unsigned char>(text[pos + 1]);
    if (b1 < lo || b1 > hi) return stray;
    cp = (cp << 6) | (b1 & 0x3F);
    for (std::size_t i = 2; i < size; ++i) {
        auto const b = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(b)) return stray;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, size, true};
}

Utf8Char decode_before(std::string_view text, std::size_t end) noexcept
{
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        auto const c = decode_at(text, end - back);
        if (c.valid && c.size == back) return c;
        if (!is_continuation(static_cast<unsigned char>(text[end - back]))) break;
    }
    return {kReplacement, 1, false};
}

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}   // namespace sablo::text::detail
