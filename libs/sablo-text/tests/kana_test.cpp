#include "sablo/text/kana.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace sablo::text {
namespace {

using ::testing::ElementsAreArray;

struct Pair {
    std::string_view in;
    std::string_view out;
};

// Single kana: the rows' irregular cells, the extra cells of the last rows, and the characters that
// neither table holds (they must pass through, not read as a neighbour).
TEST(KanaTables, RomaniseSingleKanaIncludingTheIrregularCells)
{
    // clang-format off
    Pair const cases[] = {
        {"あ", "a"},   {"ア", "a"},   {"し", "shi"}, {"シ", "shi"}, {"ち", "chi"}, {"つ", "tsu"},
        {"ふ", "fu"},  {"ん", "n"},   {"ン", "n"},   {"じ", "ji"},  {"ぢ", "di"},  {"ヂ", "di"},
        {"づ", "du"},  {"ヅ", "du"},  {"を", "wo"},  {"ヲ", "wo"},  {"ぽ", "po"},  {"ペ", "pe"},
        {"ぁ", "a"},   {"ォ", "o"},   {"ゃ", "ya"},  {"ョ", "yo"},  {"ゎ", "wa"},  {"ゐ", "wi"},
        {"ゑ", "we"},  {"ヮ", "wa"},  {"ヴ", "vu"},  {"ヵ", "ka"},  {"ヶ", "ke"},
        // in neither table
        {"ゔ", "ゔ"},  {"ゕ", "ゕ"},  {"ゖ", "ゖ"},  {"ヰ", "ヰ"},  {"ヱ", "ヱ"},  {"ヷ", "ヷ"},
        {"ヺ", "ヺ"},  {"・", "・"},  {"ゝ", "ゝ"},
    };
    // clang-format on
    for (auto const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(kana_to_romaji(c.in), c.out);
    }
}

TEST(KanaSyllables, SplitsBySmallTsuLongMarkAndSmallY)
{
    struct Case {
        std::string_view text;
        std::vector<std::string> syllables;
    };
    Case const cases[] = {
        {"", {}},
        {"きゃー", {"きゃー"}},
        {"きって", {"き", "って"}},
        {"っっか", {"っ", "っか"}},
        {"あーー", {"あーー"}},           // the second mark joins the last syllable
        {"ファン", {"フ", "ァ", "ン"}},   // small vowels never join
        {"ーあ", {"ー", "あ"}},           // a leading long mark stands alone
        {"かっー", {"か", "っー"}},
        {"っきゃー", {"っきゃー"}},   // the mark after a small tsu's syllable joins it too
        {"キゃ", {"キゃ"}},           // scripts mix
        {"っa", {"っ", "a"}},         // only kana joins a small tsu
        {"aー", {"aー"}},             // a long mark joins whatever came last
        {"ab", {"a", "b"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT(kana_syllables(c.text), ElementsAreArray(c.syllables));
    }
}

// Callers slice the title by syllables, so the syllables must give back every byte, stray ones too.
TEST(KanaSyllables, GiveBackTheTextExactly)
{
    std::string_view const parts[] = {"っ", "ッ", "ー", "ゃ", "ョ",       "か",  "キ",
                                      "ん", "・", "a",  " ",  "\xE3\x81", "\xFF"};
    std::uint32_t seed = 1;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = 0; i < 8; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += parts[(seed >> 16) % std::size(parts)];
        }
        std::string joined;
        for (auto const& syllable : kana_syllables(text)) {
            ASSERT_FALSE(syllable.empty());
            joined += syllable;
        }
        ASSERT_EQ(joined, text);
    }
}

TEST(KanaToRomaji, AppliesSmallTsuLongMarkYoonAndN)
{
    Pair const cases[] = {
        {"", ""},
        {"か", "ka"},
        {"かー", "kaa"},
        {"っか", "kka"},
        {"っち", "cchi"},
        {"っちゃ", "ccha"},   // doubles the table entry's first letter, not the yoon form's
        {"っ", ""},
        {"っな", "na"},      // n is never doubled
        {"んっか", "nka"},   // nor after an n
        {"かっー", "kaa"},   // a small tsu before a kana without entry doubles nothing
        {"ー", ""},          // no letter yet to repeat
        {"きゃ", "kya"},
        {"きゃー", "kyaa"},
        {"じょ", "jo"},
        {"ぢゅ", "dyu"},
        {"キゃ", "kya"},
        {"チョ", "cho"},
        {"ふゃ", "fuya"},   // not a yoon base
        {"しんぶん", "shimbun"},
        {"さんま", "samma"},
        {"ぽんぽ", "pompo"},
        {"ンカ", "nka"},
        {"ん", "n"},
        {"ラーメン", "raamen"},
        {"ア・イー", "a・ii"},   // the mark repeats the last letter written by a kana, not the dot
        {"abc", "abc"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(kana_to_romaji(c.in), c.out);
    }
}

TEST(KanaToRomajiWords, JoinsEverySyllableIncludingEmptyOnes)
{
    struct Case {
        std::string_view text;
        char32_t separator;
        bool capitalize;
        std::string_view words;
    };
    Case const cases[] = {
        {"", U'-', true, ""},
        {"しんぶん", U'-', true, "Shi-N-Bu-N"},   // ん stands alone, so it never turns into m
        {"とうきょう", U'-', true, "To-U-Kyo-U"},
        {"ラーメン", U'-', true, "Raa-Me-N"},
        {"きって", U'-', true, "Ki-Tte"},
        {"ファン", U'-', true, "Fu-A-N"},
        {"かっ", U'-', true, "Ka-"},
        {"かっー", U'-', true, "Ka-"},
        {"ーあ", U'-', true, "-A"},
        {"ア・イ", U'-', true, "A-・-I"},
        {"しんぶん", U'-', false, "shi-n-bu-n"},
        {"しんぶん", U'·', false, "shi·n·bu·n"},   // a separator of more than one byte
        {"にっぽん", U'_', true, "Ni_Ppo_N"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kana_to_romaji_words(c.text, c.separator, c.capitalize), c.words);
    }
}

TEST(CapitalizeFirst, UsesTheFullUpperCaseMappingOfTheFirstCharacterOnly)
{
    // clang-format off
    Pair const cases[] = {
        {"", ""},           {"shi", "Shi"},   {"Shi", "Shi"},   {"nü", "Nü"},
        {"ü", "Ü"},         {"ê", "Ê"},       {"ßa", "SSa"},    {"ŉx", "ʼNx"},
        {"ǆa", "Ǆa"},       {"1a", "1a"},     {"ab cd", "Ab cd"}, {"か", "か"},
        {"\xFF" "a", "\xFF" "a"},
    };
    // clang-format on
    for (auto const& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(capitalize_first(c.in), c.out);
    }
}

}   // namespace
}   // namespace sablo::text
