#include "utf8.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace sablo::text::detail {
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

}   // namespace
}   // namespace sablo::text::detail
