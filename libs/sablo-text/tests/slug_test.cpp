#include "sablo/text/slug.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace sablo::text {
namespace {

struct Case {
    std::string_view title;
    std::string_view slug;
};

void expect_slugs(SlugOptions const& options, std::initializer_list<Case> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(to_slug(c.title, options), c.slug);
    }
}

SlugOptions const kCallerOptions{U'-', true, true};

TEST(ToSlug, ConvertsRunsOfChineseAndKana)
{
    expect_slugs(kCallerOptions,
                 {
                     {"", ""},
                     {"你好世界", "Ni-Hao-Shi-Jie"},
                     {"晴天", "Qing-Tian"},
                     {"女", "Nü"},   // ü survives: the slug is not forced to ASCII
                     {"〇", "Ling"},
                     {"东京タワー", "Dong-Jing-Ta-Waa"},   // one run: a han piece, then a kana piece
                     {"中文カタ中", "Zhong-Wen-Ka-Ta-Zhong"},
                     {"ア・イ", "A-・-I"},   // the middle dot is kana without a reading
                     {"かっ", "Ka-"},
                     {"Plain title 1", "Plain title 1"},
                 });
}

// A run gets one space in front unless the output is empty, already ends in a plain space, or ends
// in an opening mark; nothing is ever added after a run.
TEST(ToSlug, SpacesARunFromWhatCameBefore)
{
    expect_slugs(
        kCallerOptions,
        {
            {"ABC中文", "ABC Zhong-Wen"},
            {"中文ABC", "Zhong-WenABC"},
            {"中文 晴天", "Zhong-Wen Qing-Tian"},
            {"中文\u3000晴天", "Zhong-Wen Qing-Tian"},   // the ideographic space becomes a plain one first
            {"中文  晴天", "Zhong-Wen  Qing-Tian"},      // no collapsing
            {"a\t中", "a\t Zhong"},                      // only U+0020 counts as a space already there
            {"a\u00A0中", "a\u00A0 Zhong"},
            {"中国!日本", "Zhong-Guo! Ri-Ben"},
            {"（中文）", "(Zhong-Wen)"},
            {"(中", "(Zhong"},
            {"<中", "<Zhong"},
            {"[中", "[Zhong"},
            {"〈中", "〈Zhong"},
            {"「中」", "「Zhong」"},
            {"『中』", "『Zhong』"},
            {"【中文】", "【Zhong-Wen】"},
            {"〔中", "〔Zhong"},
            {"〖中", "〖Zhong"},
            {"{中", "{ Zhong"},   // the brace is not an opening mark
            {"《中》", "《 Zhong》"},
            {"中\uF900文", "Zhong\uF900 Wen"},   // outside the ranges: it splits the run
            {"中\u5159文", "Zhong\u5159 Wen"},   // inside them but without an entry
        });
}

TEST(ToSlug, FoldsFullwidthFormsAndIdeographicSpace)
{
    expect_slugs(kCallerOptions, {
                                     {"ｈｅｌｌｏ", "hello"},
                                     {"！～", "!~"},   // both ends of the fullwidth block
                                     {"１２３　ＡＢＣ", "123 ABC"},
                                     {"｟", "｟"},   // U+FF5F lies just past the block
                                     {"ﾊﾟ", "ﾊﾟ"},   // halfwidth katakana is not kana here
                                 });
}

TEST(ToSlug, KeepsOnlyLettersDigitsAndSpacesWithoutKeepOther)
{
    expect_slugs({U'-', false, true},
                 {
                     {"中国!日本", "Zhong-Guo Ri-Ben"},
                     {"a-b c!", "ab c"},
                     {"（中文）", "Zhong-Wen"},
                     {"ｈｉ！", "hi"},
                     {"Ⅻ ½ ٣ é ж", "Ⅻ ½ ٣ é ж"},   // Nl, No, Nd and non-ASCII letters stay
                     {"a\tb\u00A0c\u3000d", "a\tb\u00A0c d"},
                     {"\uF900\u5159", "\uF900\u5159"},   // Chinese characters without reading are letters
                     {"♪ 🎵 ★", "  "},
                     {"かっ!", "Ka-"},   // the converted pieces themselves are never filtered
                 });
}

TEST(ToSlug, HonoursSeparatorAndCapitalize)
{
    expect_slugs({U'-', true, false}, {
                                          {"你好", "ni-hao"},
                                          {"女", "nü"},
                                          {"东京タワー", "dong-jing-ta-waa"},
                                      });
    expect_slugs({U'·', true, true}, {
                                         {"东京タワー", "Dong·Jing·Ta·Waa"},
                                     });
}

TEST(ToSlug, CopiesBytesThatAreNotUtf8)
{
    EXPECT_EQ(to_slug("a\xFF中\xE4\xB8", kCallerOptions), "a\xFF Zhong\xE4\xB8");
    EXPECT_EQ(to_slug("a\xFF中\xE4\xB8", {U'-', false, true}), "a Zhong");
}

}   // namespace
}   // namespace sablo::text
