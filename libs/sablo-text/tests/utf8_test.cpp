#include "sablo/text/utf8.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace sablo::text {
namespace {

TEST(Utf8, DecodesWellFormedAndRefusesIllFormedOneByteAtATime)
{
    struct Case {
        std::string_view bytes;
        char32_t code_point;
        std::size_t size;
        bool valid;
    };
    Case const cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xBC", U'ü', 2, true},
        {"\xE4\xB8\xAD", U'中', 3, true},
        {"\xF0\xA0\x80\x80", 0x20000, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\xC0\x80", kReplacement, 1, false},           // overlong NUL
        {"\xE0\x80\xAF", kReplacement, 1, false},       // overlong '/'
        {"\xED\xA0\x80", kReplacement, 1, false},       // surrogate
        {"\xF4\x90\x80\x80", kReplacement, 1, false},   // above U+10FFFF
        {"\xE4\xB8", kReplacement, 1, false},           // cut short
        {"\xE4\xB8"
         "A",
         kReplacement, 1, false},
        {"\x80", kReplacement, 1, false},   // lone continuation
        {"\xFF", kReplacement, 1, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        auto const got = decode_at(c.bytes, 0);
        EXPECT_EQ(got.code_point, c.code_point);
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(got.valid, c.valid);
    }
}

TEST(Utf8, DecodesTheCharacterBeforeAnOffset)
{
    std::string const text = "a\xE4\xB8\xAD\x80";
    EXPECT_EQ(decode_before(text, 1).code_point, U'a');
    EXPECT_EQ(decode_before(text, 4).code_point, U'中');
    EXPECT_EQ(decode_before(text, 4).size, 3u);
    EXPECT_FALSE(decode_before(text, 5).valid);   // the stray continuation byte
    EXPECT_FALSE(decode_before(text, 3).valid);   // inside 中
}

TEST(Utf8, EncodesEveryLengthBackToItsBytes)
{
    for (char32_t const cp : {U'A', U'ü', U'中', char32_t{0x20000}, char32_t{0x10FFFF}}) {
        std::string out;
        append_utf8(out, cp);
        auto const back = decode_at(out, 0);
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(back.code_point, cp);
        EXPECT_EQ(back.size, out.size());
    }
}

TEST(Utf8, ValidatesAndRepairsEachIllFormedSequenceWithOneReplacement)
{
    // "\xEF\xBF\xBD" is U+FFFD. A broken sequence costs one replacement for its longest
    // well-formed start, so the byte that broke it is read again as a character of its own.
    struct Case {
        std::string_view bytes;
        bool valid;
        std::string_view repaired;
    };
    Case const cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x8E\xB5", true, "\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x8E\xB5"},
        {"a\xE4\xB8"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},                                             // cut short mid-text: one for both bytes
        {"a\xF0\x9F\x8E", false, "a\xEF\xBF\xBD"},         // cut short at the end
        {"\xC0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},   // overlong: no valid start, one per byte
        {"\xE0\x80\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // surrogate
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x80\xFF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE4\xB8\xE4\xB8\xAD", false, "\xEF\xBF\xBD\xE4\xB8\xAD"},   // the breaking byte starts anew
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(lossy_utf8(c.bytes), c.repaired);
    }
}

TEST(Utf8, CutsAtACharacterBoundary)
{
    struct Case {
        std::string_view text;
        std::size_t max_bytes;
        std::string_view kept;
    };
    Case const cases[] = {
        {"short", 15, "short"},
        {"abcdef", 3, "abc"},
        {"ab\xE4\xB8\xAD", 3, "ab"},   // 中 would be cut after its lead byte
        {"ab\xE4\xB8\xAD", 4, "ab"},   // ... or after its second byte
        {"ab\xE4\xB8\xAD", 5, "ab\xE4\xB8\xAD"},
        {"a\xF0\x9F\x8E\xB5", 4, "a"},
        {"\xE4\xB8\xAD", 0, ""},
        {"ab\x80\x80\x80\x80\x80", 4, "ab\x80\x80"},   // not UTF-8 there: the plain byte cut
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.kept);
    }
}

}   // namespace
}   // namespace sablo::text
