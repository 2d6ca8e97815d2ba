#include "sablo/text/strip.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace sablo::text {
namespace {

struct Case {
    std::string_view title;
    std::string_view stripped;
};

void expect_stripped(StripOptions const& options, std::initializer_list<Case> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(strip_noise(c.title, options), c.stripped);
    }
}

StripOptions const kAll{{}, true, true, true};

TEST(StripNoise, RemovesBracketedPartsToAnyDepth)
{
    expect_stripped(kAll, {
                              {"Song (Live) [HQ]", "Song"},
                              {"晴天 【MV】", "晴天"},
                              {"a (b [c] d) e", "a e"},
                              {"a (b] c", "a c"},   // any closer closes the latest opener
                              {"x {tag} y", "x y"},
                              {"（一）〈二〉〔三〕〖四〗 x", "x"},
                              {"Song (Live", "Song (Live"},   // unclosed: the opener and its tail stay
                              {"a (b [c] d", "a (b d"},       // but pairs closed inside it still go
                              {"a (b (c) d", "a (b d"},
                              {"Song) x", "Song) x"},   // a closer without opener stays
                              {"a ) (b) c", "a ) c"},
                              {"《Title》", "《Title》"},   // not brackets
                              {"〘x〙 ［y］ ｛z｝ <w>", "〘x〙 ［y］ ｛z｝ <w>"},
                          });
}

TEST(StripNoise, RemovesQuotedPartsWithoutNesting)
{
    expect_stripped(kAll,
                    {
                        {"Don't Stop", "Dont Stop"},   // never closed: the text comes back without the mark
                        {"it's a 'test'", "ittest"},
                        {"\"a 'b' c\" d", "d"},   // other marks inside a quote do not close it
                        {"“a\" b” c", "c"},
                        {"‘a’ b", "b"},
                        {"‘a” b", "a” b"},   // only its own closing mark ends a quote
                        {"a \"b", "a b"},
                    });
}

TEST(StripNoise, QuotePassTakesCornerBracketsWhenBracketsAreKept)
{
    expect_stripped({{}, false, true, true}, {
                                                 {"「x」a", "a"},
                                                 {"『x』 a", "a"},
                                                 {"(x) a", "(x) a"},
                                                 {"「x", "x"},
                                             });
}

// The bracket pass runs before the quote pass: run the other way round, the quote would eat the
// opener and leave the closer behind.
TEST(StripNoise, RunsBracketsBeforeQuotes)
{
    expect_stripped(kAll, {{"\"a (b\" c) d", "a d"}});
}

TEST(StripNoise, ReplacesNoiseWordsLongestFirst)
{
    expect_stripped(kAll, {
                              {"MV", ""},
                              {"   ", ""},
                              {"", ""},
                              {"Song Hi-Res FLAC flac 1080p 60FPS", "Song"},
                              {"周杰伦 - 晴天 无损 高清 bilibili", "周杰伦 - 晴天"},
                              {"在百万级播音室大声听 哔哩哔哩 B站 原创", ""},
                              {"Discovery", "Dis y"},   // plain substrings, inside words too
                              {"LOSSLESS Mv Flac", "LOSSLESS Mv Flac"},   // case-sensitive
                              {"1080PV", "V"},   // 1080P goes before the PV inside it
                              {"60FPSQ", "Q"},
                              {"HiResHQ", ""},
                          });
}

TEST(StripNoise, AppliesCustomWordsLongestFirstInTheGivenOrder)
{
    expect_stripped({{"live", "live ver"}, true, true, true}, {{"Song live ver", "Song"}});
    expect_stripped({{"ab", "bc"}, true, true, true}, {{"abc", "c"}});
    expect_stripped({{"bc", "ab"}, true, true, true}, {{"abc", "a"}});
    expect_stripped({{"", "x"}, true, true, true}, {{"a x b", "a b"}, {"a  b", "a b"}});
    expect_stripped({{"Song"}, false, false, false}, {{"Song (MV) \"q\"", "(MV) \"q\""}});
}

TEST(StripNoise, RunsOnlyTheChosenPasses)
{
    expect_stripped({{}, false, false, false},
                    {
                        {"  Song\t(Live)  \"x\"  MV\u3000", "Song (Live) \"x\" MV"},
                    });
    expect_stripped({{}, true, false, false}, {{"Don't (x) MV", "Don't MV"}});
    expect_stripped({{}, false, true, false}, {{"Don't (x) MV", "Dont (x) MV"}});
    expect_stripped({{}, false, false, true}, {{"Don't (x) MV", "Don't (x)"}});
}

TEST(StripNoise, CollapsesEveryKindOfWhitespace)
{
    expect_stripped(kAll, {
                              {"a\t\tb\u3000c   d", "a b c d"},
                              {"\u00A0a\u2003\u2028b\u205F\u0085", "a b"},
                              {"a\u200Bb", "a\u200Bb"},   // zero width space is not White_Space
                          });
}

// Whatever the title, the result is trimmed and has single plain spaces only.
TEST(StripNoise, LeavesNoSurplusWhitespaceWhateverTheTitle)
{
    std::string_view const parts[] = {"(",  ")",      "【", "】",     "\"", "'",  "「",       "」",  " ",
                                      "\t", "\u3000", "MV", "Hi-Res", "a",  "晴", "\xE3\x80", "\xFF"};
    StripOptions const options{{"a a", "晴"}, true, true, true};
    std::uint32_t seed = 7;
    for (int round = 0; round < 2000; ++round) {
        std::string title;
        for (int i = 0; i < 10; ++i) {
            seed = seed * 1103515245u + 12345u;
            title += parts[(seed >> 16) % std::size(parts)];
        }
        SCOPED_TRACE(title);
        auto const stripped = strip_noise(title, options);
        if (stripped.empty()) continue;
        ASSERT_NE(stripped.front(), ' ');
        ASSERT_NE(stripped.back(), ' ');
        ASSERT_EQ(stripped.find("  "), std::string::npos);
        ASSERT_EQ(stripped.find('\t'), std::string::npos);
        ASSERT_EQ(stripped.find("\u3000"), std::string::npos);
    }
}

TEST(StripNoise, CopiesBytesThatAreNotUtf8)
{
    expect_stripped(kAll, {{"a\xFF (x) \xE4\xB8 b", "a\xFF \xE4\xB8 b"}});
}

}   // namespace
}   // namespace sablo::text
