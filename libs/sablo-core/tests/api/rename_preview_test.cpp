#include "sablo/core/api/rename_preview.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sablo::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PreviewSlug, ProposesOneSlugPerItemInInputOrder)
{
    // Duplicate file numbers and a memory unit the player does not have go through as given.
    std::vector<PreviewItem> const items = {
        {7, 0, "晴天"},
        {3, 1, "Already-Plain"},
        {7, 5, ""},
        {9, 0, "东京タワー（Live）"},
    };
    EXPECT_THAT(preview_slug(items),
                ElementsAre(RenamePreview{7, 0, "晴天", "Qing-Tian", true},
                            RenamePreview{3, 1, "Already-Plain", "Already-Plain", false},
                            RenamePreview{7, 5, "", "", false},
                            RenamePreview{9, 0, "东京タワー（Live）", "Dong-Jing-Ta-Waa(Live)", true}));
    EXPECT_THAT(preview_slug({}), IsEmpty());
}

// A record's title field holds 64 bytes: the preview shows the title as the player will hold it,
// whole characters only.
TEST(PreviewSlug, ALongSlugIsShownAsTheRecordHoldsIt)
{
    auto const previews = preview_slug({{1, 0, "我们一起去看海边的日出和日落然后回家吃饭"}});
    ASSERT_EQ(previews.size(), 1U);
    EXPECT_EQ(previews.front().new_title, "Wo-Men-Yi-Qi-Qu-Kan-Hai-Bian-De-Ri-Chu-He-Ri-Luo-Ran-Hou-Hui-Jia");
}

TEST(PreviewStrip, StripsWithEveryPassAndTheCustomWords)
{
    std::vector<PreviewItem> const items = {
        {1, 0, "Song (Live) [HQ] \"x\" karaoke"},
        {2, 1, "Clean title"},
        {3, 0, "【MV】 1080P"},   // only noise
        {4, 0, "Song  title "},   // only whitespace changes, still a change
        {5, 0, ""},
    };
    EXPECT_THAT(preview_strip(items, {"karaoke"}),
                ElementsAre(RenamePreview{1, 0, "Song (Live) [HQ] \"x\" karaoke", "Song", true},
                            RenamePreview{2, 1, "Clean title", "Clean title", false},
                            RenamePreview{3, 0, "【MV】 1080P", "", true},
                            RenamePreview{4, 0, "Song  title ", "Song title", true},
                            RenamePreview{5, 0, "", "", false}));
    // Without custom words the built-in passes still run.
    EXPECT_THAT(preview_strip({{1, 0, "a (b) MV"}}, {}),
                ElementsAre(RenamePreview{1, 0, "a (b) MV", "a", true}));
    EXPECT_THAT(preview_strip({}, {"x"}), IsEmpty());
}

}   // namespace
}   // namespace sablo::core
