#include "pinyin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sablo::text::detail {
namespace {

using ::testing::MatchesRegex;

TEST(PinyinTable, GivesTheFirstReadingWithoutTones)
{
    struct Case {
        char32_t c;
        std::string_view reading;
    };
    Case const cases[] = {
        {U'你', "ni"},   {U'好', "hao"},   {U'中', "zhong"},   // 中 also reads zhòng: the first wins
        {U'女', "nü"},   {U'略', "lüe"},   {U'〇', "ling"},    {0xE815, "ye"}, {0xFA18, "li"},
        {0x20000, "he"}, {0x2F835, "hui"}, {0x30EDE, "biang"}, {U'A', ""},     {U'か', ""},
        {U'ー', ""},     {0xF900, ""},     {0x5159, ""},       {0x3006, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
        EXPECT_EQ(pinyin_reading(c.c), c.reading);
    }
}

// Walks every code point: what reads must sit in the Chinese ranges, and every reading must be plain
// lower-case pinyin, since the slug capitalises only the first letter and prints the rest as is.
TEST(PinyinTable, ReadsOnlyInsideTheRangesAndOnlyInPlainLetters)
{
    auto const in_ranges = [](char32_t c) {
        return (c >= 0x3007 && c <= 0x9FFF) || (c >= 0xE815 && c <= 0xE864) || c == 0xFA18 ||
               (c >= 0x20000 && c <= 0x2EBD9) || (c >= 0x2F835 && c <= 0x32389);
    };
    auto const plain_pinyin = MatchesRegex("([a-z]|ü|ê)+");
    std::size_t readable = 0;
    std::set<std::string_view> readings;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        auto const reading = pinyin_reading(c);
        if (reading.empty()) continue;
        ++readable;
        readings.insert(reading);
        ASSERT_TRUE(in_ranges(c)) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_FALSE(c >= 0x3040 && c <= 0x30FF) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_THAT(std::string(reading), plain_pinyin);
    }
    EXPECT_GT(readable, 40000u);
    EXPECT_GT(readings.size(), 400u);
    EXPECT_TRUE(readings.count("lü") && readings.count("nüe"));
}

}   // namespace
}   // namespace sablo::text::detail
