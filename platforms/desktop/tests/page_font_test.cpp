/*
 * Compares the characters that the embedded font can draw with those it has to draw, both as sets
 * of code points. The font's set is read from its character map; the needed ones come from
 * decoding the page's own text assets and from whole character sets decoded by iconv. A font that
 * is missing or unreadable gives an empty set, which the tests reject before comparing.
 */
#include <iconv.h>

#include <array>
#include <cstdint>
#include <ios>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "asset_table.hpp"

namespace sablo::desktop {
namespace {

// Reads the format-4 character map of a TrueType font: the code points it maps to a glyph.
std::set<char32_t> mapped_code_points(std::string const& font)
{
    // Font numbers are big-endian. The casts to unsigned keep bytes from 0x80 up from being
    // sign-extended, and at() throws on a cut-off font instead of reading past its end.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>((static_cast<std::uint8_t>(font.at(at)) << 8) |
                                          static_cast<std::uint8_t>(font.at(at + 1)));
    };
    auto u32 = [&](std::size_t at) { return (std::uint32_t{u16(at)} << 16) | u16(at + 2); };
    std::set<char32_t> mapped;
    // Zero can mean "not found" because the font's header lies at offset 0, so no table starts
    // there.
    std::size_t cmap = 0;
    // Table records are 16 bytes long and start at offset 12, with the table's offset 8 bytes in:
    // the second record begins at 28 and its offset is read at 36.
    for (std::size_t i = 0, n = u16(4); i < n; ++i)
        if (font.compare(12 + 16 * i, 4, "cmap") == 0) cmap = u32(12 + 16 * i + 8);
    if (cmap == 0) return mapped;
    for (std::size_t i = 0, n = u16(cmap + 2); i < n; ++i) {
        // Subtable offsets count from the start of the cmap table, not of the file.
        std::size_t const sub = cmap + u32(cmap + 4 + 8 * i + 4);
        if (u16(sub) != 4) continue;
        // The field holds twice the number of segments.
        std::size_t const segments = u16(sub + 6) / 2;
        // Four parallel arrays of 16-bit values, with 2 bytes of padding after the first. With 2
        // segments, starts lies at ends + 6, deltas at ends + 10 and offsets at ends + 14.
        std::size_t const ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                          offsets = deltas + 2 * segments;
        for (std::size_t s = 0; s < segments; ++s) {
            // `cp` is wider than 16 bits so that it can pass an end of 0xFFFF without wrapping to
            // 0. The value 0xFFFF itself belongs to the closing segment and is no character.
            for (std::uint32_t cp = u16(starts + 2 * s); cp <= u16(ends + 2 * s) && cp != 0xFFFF; ++cp) {
                std::uint16_t glyph;
                if (auto const ro = u16(offsets + 2 * s); ro == 0) {
                    // The sum wraps at 65536, which is how a delta moves downwards: 0x41 + 0xFFC2
                    // = 0x10003 gives glyph 3.
                    glyph = static_cast<std::uint16_t>(cp + u16(deltas + 2 * s));
                } else {
                    // The range offset counts from its own position in the offsets array, so that
                    // position is part of the address.
                    glyph = u16(offsets + 2 * s + ro + std::size_t{2} * (cp - u16(starts + 2 * s)));
                    // Glyph 0 means "no glyph" and must stay 0; adding the delta would make the
                    // character look mapped.
                    if (glyph != 0) glyph = static_cast<std::uint16_t>(glyph + u16(deltas + 2 * s));
                }
                if (glyph != 0) mapped.insert(cp);
            }
        }
    }
    return mapped;
}

// The code points of a UTF-8 text from U+00A0 up: what ASCII alone would not draw.
std::set<char32_t> non_ascii_code_points(std::string_view text)
{
    std::set<char32_t> found;
    for (std::size_t i = 0; i < text.size();) {
        auto const lead = static_cast<std::uint8_t>(text[i]);
        // The lead byte gives the length of the sequence. Continuation bytes are not verified, so
        // the text is expected to be valid UTF-8.
        std::size_t const length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        // E4 B8 80 gives 4, then 0x138, then 0x4E00.
        char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        if (cp >= 0xA0) found.insert(cp);
        i += length;
    }
    return found;
}

// Every character of a two-byte EUC character set whose codes lie in the given rows, decoded by
// the C library: an account of the set independent of the build's.
std::set<char32_t> euc_characters(char const* charset, std::uint8_t first_row, std::uint8_t last_row)
{
    std::set<char32_t> characters;
    iconv_t const convert = iconv_open("UTF-32LE", charset);
    // iconv_open reports failure as -1. The empty set then fails the size check in the test.
    if (reinterpret_cast<std::intptr_t>(convert) == -1) return characters;
    for (unsigned row = first_row; row <= last_row; ++row) {
        for (unsigned cell = 0xA1; cell <= 0xFE; ++cell) {
            std::array<char, 2> code{static_cast<char>(row), static_cast<char>(cell)};
            std::array<unsigned char, 8> out{};
            char* in_at = code.data();
            auto* out_at = reinterpret_cast<char*>(out.data());
            std::size_t in_left = code.size(), out_left = out.size();
            // Resets the conversion state, so a code that failed does not affect the next one.
            iconv(convert, nullptr, nullptr, nullptr, nullptr);
            // Codes with no character assigned fail to convert and are skipped.
            if (iconv(convert, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1))
                continue;
            // Four of the eight bytes left means exactly one UTF-32 character was written.
            if (out_left != 4) continue;
            characters.insert(char32_t{out[0]} | char32_t{out[1]} << 8 | char32_t{out[2]} << 16 |
                              char32_t{out[3]} << 24);
        }
    }
    iconv_close(convert);
    return characters;
}

std::set<char32_t> embedded_font_code_points()
{
    auto const font = read_asset("/fonts/CJKSubset.ttf");
    if (!font || font->size() < 12) return {};
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(font->substr(0, 4), std::string("\x00\x01\x00\x00", 4)) << "not TrueType outlines";
    return mapped_code_points(*font);
}

TEST(PageFont, DrawsEveryCharacterOfThePageItself)
{
    auto const mapped = embedded_font_code_points();
    ASSERT_FALSE(mapped.empty());
    std::size_t ideographs = 0;
    for (auto const& entry : asset_entries()) {
        auto const key = std::string(entry.key);
        // Other assets, such as the font itself, are not text to be decoded.
        if (!key.ends_with(".html") && !key.ends_with(".js") && !key.ends_with(".css")) continue;
        auto const text = read_asset(entry.key);
        ASSERT_TRUE(text.has_value()) << key;
        for (char32_t cp : non_ascii_code_points(*text)) {
            ideographs += cp >= 0x4E00 && cp <= 0x9FFF;
            EXPECT_TRUE(mapped.contains(cp))
                << key << " uses U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(cp);
        }
    }
    // the page's texts are Chinese: finding none means they were not read
    EXPECT_GT(ideographs, 100u);
}

TEST(PageFont, KeepsTheCharactersCommonInTitlesAndLeavesRareOnesToTheFallback)
{
    auto const mapped = embedded_font_code_points();
    ASSERT_FALSE(mapped.empty());
    struct Set {
        char const* name;
        char const* charset;
        std::uint8_t first_row, last_row;
        std::size_t size;
    };
    // The sizes are the known character counts, 83 hiragana and 86 katakana for the second set.
    // They are checked first, so a C library with a different table is not mistaken for a gap in
    // the font.
    for (auto const& set : {
             Set{"GB2312, symbols and hanzi", "GB2312", 0xA1, 0xF7, 7445},
             Set{"the kana of JIS X 0208", "EUC-JP", 0xA4, 0xA5, 83 + 86},
         }) {
        SCOPED_TRACE(set.name);
        auto const characters = euc_characters(set.charset, set.first_row, set.last_row);
        ASSERT_EQ(characters.size(), set.size) << "the C library's " << set.charset << " differs";
        std::size_t missing = 0;
        // Counts all missing characters but prints just the first five, to keep a badly broken
        // font from flooding the log.
        for (char32_t cp : characters)
            if (!mapped.contains(cp) && ++missing <= 5)
                ADD_FAILURE() << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(cp)
                              << " missing";
        EXPECT_EQ(missing, 0u);
    }
    for (char32_t cp : {U'ー', U'、', U'～', U'￥', U'é', U'…'})
        EXPECT_TRUE(mapped.contains(cp)) << std::hex << static_cast<std::uint32_t>(cp);
    // Outside GB2312 and the page: a rare hanzi, a Japanese form, Hangul; the family they fall
    // back to draws them.
    for (char32_t cp : {U'龥', U'閙', U'歩', U'가'})
        EXPECT_FALSE(mapped.contains(cp)) << std::hex << static_cast<std::uint32_t>(cp);
}

}   // namespace
}   // namespace sablo::desktop
