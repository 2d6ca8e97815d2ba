/*
 * Turns Latin-1, Windows-1252, UTF-16 and GBK input into UTF-8. The first three decoders return
 * text for whatever they are given, while decode_gbk returns nothing at all once one sequence
 * fails. It sorts each sequence by its second byte: two-byte codes are looked up in a table filled
 * through ICU on first use, and four-byte codes are computed or asked of ICU one at a time.
 */
#include "protocol/text_codec.hpp"

#include <unicode/ucnv.h>

#include <array>
#include <memory>
#include <vector>

#include "sablo/text/utf8.hpp"

namespace sablo::core::codec {
namespace {

using text::append_utf8;
using text::kReplacement;

// Code points of the two-byte GBK codes, indexed by WHATWG pointer; 0 where none.
std::vector<char32_t> const& two_byte_table()
{
    // Built on the first call and shared from then on; the language makes this initialisation
    // happen once even with several threads. If ICU can't open the converter the table stays all
    // zeros, and decode_gbk then refuses each two-byte code.
    static std::vector<char32_t> const table = [] {
        std::vector<char32_t> t(std::size_t{126} * 190, 0);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* conv = ucnv_open("gb18030", &status);
        if (U_FAILURE(status)) return t;
        ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        for (std::size_t pointer = 0; pointer < t.size(); ++pointer) {
            auto const lead = static_cast<char>(0x81 + pointer / 190);
            auto const index = pointer % 190;
            // Trails skip 0x7F: index 62 gives 0x7E and index 63 gives 0x80. The pointer formula
            // in decode_gbk is the inverse of this and must change with it.
            auto const trail = static_cast<char>(index < 0x3F ? 0x40 + index : 0x41 + index);
            char const bytes[2] = {lead, trail};
            char const* source = bytes;
            status = U_ZERO_ERROR;
            ucnv_reset(conv);
            UChar32 const cp = ucnv_getNextUChar(conv, &source, bytes + 2, &status);
            // One character must use up both bytes; a code that ICU rejects keeps its 0.
            if (U_SUCCESS(status) && source == bytes + 2) t[pointer] = static_cast<char32_t>(cp);
        }
        ucnv_close(conv);
        return t;
    }();
    return table;
}

// The four bytes must already be in range, as decode_gbk checks, since the subtractions are
// unsigned and would wrap.
std::optional<char32_t> four_byte_code_point(std::array<std::uint8_t, 4> const& seq)
{
    // WHATWG leaves the gap between the BMP part and the supplementary planes, and the top, unmapped.
    std::uint32_t const pointer =
        (seq[0] - 0x81u) * 12600 + (seq[1] - 0x30u) * 1260 + (seq[2] - 0x81u) * 10 + (seq[3] - 0x30u);
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
    // 90 30 81 30 is pointer 189000 and gives U+10000; the last one accepted, 1237575, gives
    // U+10FFFF.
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

// What Windows-1252 puts at 0x80-0x9F.
constexpr std::array<char16_t, 32> kWindows1252C1 = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178'};

}   // namespace

std::string windows_1252_to_utf8(std::span<std::uint8_t const> bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (auto const b : bytes)
        append_utf8(out, b >= 0x80 && b < 0xA0 ? kWindows1252C1[b - 0x80] : char32_t{b});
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
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. A high half at the end, or without
        // its low half, falls to the next branch.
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
        // A lead byte in last place has no partner, so a text cut in mid-character is refused
        // whole.
        if (b == 0xFF || i + 1 >= bytes.size()) return std::nullopt;
        std::uint8_t const b1 = bytes[i + 1];
        // A digit can't be the second byte of a two-byte code, whose trails start at 0x40, so it
        // marks a four-byte one.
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
        // C4 E3 gives 67 * 190 + 162 = 12892, the table's slot for 你.
        std::size_t const pointer = (b - 0x81u) * 190 + (b1 - (b1 < 0x7F ? 0x40u : 0x41u));
        char32_t const cp = two_byte_table()[pointer];
        if (cp == 0) return std::nullopt;
        append_utf8(out, cp);
        i += 2;
    }
    return out;
}

}   // namespace sablo::core::codec
