/*
 * Decodes, encodes, checks and cuts UTF-8. step_at holds the strict rules, and the other decoding
 * functions build on it directly or through decode_at. They differ in how they treat ill-formed
 * bytes: decode_at gives them out one at a time so that callers can copy them unchanged, while
 * lossy_utf8 replaces a whole broken sequence with one U+FFFD.
 */
#include "sablo/text/utf8.hpp"

namespace sablo::text {

namespace {

bool is_continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// One step of the strict decoder. When the sequence is ill-formed, `size` is the length of its
// maximal subpart (at least 1): the bytes that one replacement character stands for.
struct Step {
    char32_t code_point;
    std::size_t size;
    bool valid;
};

// Needs pos < text.size(), as the first byte is read unchecked.
Step step_at(std::string_view text, std::size_t pos) noexcept
{
    auto const b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t size;
    char32_t cp;
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms, so they fall through to the error case, as do
    // lone continuation bytes and F5 and above.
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
        return {kReplacement, 1, false};
    }
    for (std::size_t k = 1; k < size; ++k) {
        if (pos + k >= text.size()) return {kReplacement, k, false};
        auto const b = static_cast<unsigned char>(text[pos + k]);
        // The offending byte is not counted, so decoding resumes at it: E3 81 followed by "a"
        // gives size 2, and the "a" survives.
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {kReplacement, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, size, true};
}

}   // namespace

Utf8Char decode_at(std::string_view text, std::size_t pos) noexcept
{
    auto const step = step_at(text, pos);
    // Reports one byte even when step_at found a longer broken part, so E3 81 alone reads as two
    // stray characters.
    if (!step.valid) return {kReplacement, 1, false};
    return {step.code_point, step.size, true};
}

Utf8Char decode_before(std::string_view text, std::size_t end) noexcept
{
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        auto const c = decode_at(text, end - back);
        // The size must match exactly, because decode_at sees past end and could return a
        // character that straddles it.
        if (c.valid && c.size == back) return c;
        if (!is_continuation(static_cast<unsigned char>(text[end - back]))) break;
    }
    return {kReplacement, 1, false};
}

void append_utf8(std::string& out, char32_t cp)
{
    // No range check is made, so the caller must pass a valid code point. U+3042 takes the
    // three-byte branch and gives E3 81 82.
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

bool is_valid_utf8(std::string_view bytes) noexcept
{
    for (std::size_t i = 0; i < bytes.size();) {
        auto const step = step_at(bytes, i);
        if (!step.valid) return false;
        i += step.size;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto const step = step_at(bytes, i);
        if (step.valid)
            out.append(bytes.substr(i, step.size));
        else
            append_utf8(out, kReplacement);
        // For an ill-formed part this skips all the bytes that the single replacement stands for.
        i += step.size;
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept
{
    if (text.size() <= max_bytes) return text;
    // Find where the character straddling the cut starts; a character has at most three
    // continuation bytes. Ill-formed bytes there keep the plain byte cut.
    for (std::size_t back = 0; back <= 3 && back <= max_bytes; ++back) {
        // For "aあ" cut at 3, bytes 3 and 2 are continuations and byte 1 starts a character ending
        // at 4, so only "a" is returned.
        auto const start = max_bytes - back;
        if (!is_continuation(static_cast<unsigned char>(text[start]))) {
            auto const c = decode_at(text, start);
            if (c.valid && start + c.size > max_bytes) return text.substr(0, start);
            break;
        }
    }
    return text.substr(0, max_bytes);
}

}   // namespace sablo::text
