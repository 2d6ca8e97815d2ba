#include "protocol/text_codec.hpp"

#include <unicode/ucnv.h>

#include <array>
#include <memory>
#include <vector>

namespace sablo::core::codec {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Utf8Step {
    char32_t code_point;
    std::size_t length;   // bytes consumed; on failure the maximal subpart, at least 1
    bool ok;
};

// One step of a strict UTF-8 decoder: no overlongs, no surrogates, nothing above U+10FFFF.
Utf8Step next_utf8(std::span<std::uint8_t const> bytes, std::size_t i)
{
    std::uint8_t const b0 = bytes[i];
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need = 0;
    std::uint8_t low = 0x80, high = 0xBF;   // allowed range of the second byte
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= bytes.size()) return {kReplacement, k, false};
        std::uint8_t const b = bytes[i + k];
        std::uint8_t const lo = k == 1 ? low : 0x80;
        std::uint8_t const hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) return {kReplacement, k, false};
        cp = cp << 6 | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

// Code points of the two-byte GBK codes, indexed by WHATWG pointer; 0 where none.
std::vector<char32_t> const& two_byte_table()
{
    static std::vector<char32_t> const table = [] {
        std::vector<char32_t> t(126 * 190, 0);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* conv = ucnv_open("gb18030", &status);
        if (U_FAILURE(status)) return t;
        ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        for (std::size_t pointer = 0; pointer < t.size(); ++pointer) {
            auto const lead = static_cast<char>(0x81 + pointer / 190);
            auto const index = pointer % 190;
            auto const trail = static_cast<char>(index < 0x3F ? 0x40 + index : 0x41 + index);
            char const bytes[2] = {lead, trail};
            char const* source = bytes;
            status = U_ZERO_ERROR;
            ucnv_reset(conv);
            UChar32 const cp = ucnv_getNextUChar(conv, &source, bytes + 2, &status);
            if (U_SUCCESS(status) && source == bytes + 2) t[pointer] = static_cast<char32_t>(cp);
        }
        ucnv_close(conv);
        return t;
    }();
    return table;
}

std::optional<char32_t> four_byte_code_point(std::array<std::uint8_t, 4> const& seq)
{
    // WHATWG leaves the gap between the BMP part and the supplementary planes, and the top, unmapped.
    std::uint32_t const pointer =
        (seq[0] - 0x81u) * 12600 + (seq[1] - 0x30u) * 1260 + (seq[2] - 0x81u) * 10 + (seq[3] - 0x30u);
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
    if (pointer >= 189000) return static_cast<char32_t>(0x10000 + pointer - 189000);
    if (pointer == 7457) return U'\uE7C7';
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open("gb18030", &status), &ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    char const bytes[4] = {static_cast<char>(seq[0]), static_cast<char>(seq[1]), static_cast<char>(seq[2]),
                           static_cast<char>(seq[3])};
    char const* source = bytes;
    status = U_ZERO_ERROR;
    UChar32 const cp = ucnv_getNextUChar(conv.get(), &source, bytes + 4, &status);
    if (U_FAILURE(status) || source != bytes + 4) return std::nullopt;
    return static_cast<char32_t>(cp);
}

}   // namespace

void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::span<std::uint8_t const> bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        auto const step = next_utf8(bytes, i);
        if (!step.ok) return false;
        i += step.length;
    }
    return true;
}

std::string utf8_lossy(std::span<std::uint8_t const> bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto const step = next_utf8(bytes, i);
        if (step.ok)
            out.append(reinterpret_cast<char const*>(bytes.data() + i), step.length);
        else
            append_utf8(out, kReplacement);
        i += step.length;
    }
    return out;
}

std::string latin1_to_utf8(std::span<std::uint8_t const> bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto const b : bytes)
        append_utf8(out, b);
    return out;
}

std::string utf16_to_utf8(std::span<char16_t const> units)
{
    std::string out;
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t const u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::optional<std::string> decode_gbk(std::span<std::uint8_t const> bytes, GbkOptions options)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint8_t const b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if (b == 0x80) {
            append_utf8(out, U'\u20AC');
            ++i;
            continue;
        }
        if (b == 0xFF || i + 1 >= bytes.size()) return std::nullopt;
        std::uint8_t const b1 = bytes[i + 1];
        if (b1 >= 0x30 && b1 <= 0x39) {
            if (options.high_bytes_only || i + 3 >= bytes.size()) return std::nullopt;
            std::array<std::uint8_t, 4> const seq = {b, b1, bytes[i + 2], bytes[i + 3]};
            if (seq[2] < 0x81 || seq[2] > 0xFE || seq[3] < 0x30 || seq[3] > 0x39) return std::nullopt;
            auto const cp = four_byte_code_point(seq);
            if (!cp) return std::nullopt;
            append_utf8(out, *cp);
            i += 4;
            continue;
        }
        bool const trail_ok = (b1 >= 0x40 && b1 <= 0x7E) || (b1 >= 0x80 && b1 <= 0xFE);
        if (!trail_ok || (options.high_bytes_only && b1 < 0x80)) return std::nullopt;
        std::size_t const pointer = (b - 0x81u) * 190 + (b1 - (b1 < 0x7F ? 0x40u : 0x41u));
        char32_t const cp = two_byte_table()[pointer];
        if (cp == 0) return std::nullopt;
        append_utf8(out, cp);
        i += 2;
    }
    return out;
}

}   // namespace sablo::core::codec
