/*
 * Runs batch_to_slug and batch_strip_noise against a simulated player and checks what they report
 * and what they leave behind. Each test seeds songs, runs a batch, then compares the outcomes, the
 * progress calls and the log with the records, numbers and playlists the player holds. The second
 * fixture sets up a card that ignores a new title on overwrite, which forces a rename to make a
 * copy under a new number; its tests follow how old copies are freed and playlist entries moved to
 * the new numbers.
 */
#include "sablo/core/api/batch_rename.hpp"

#include <stdexcept>

#include <gmock/gmock.h>

#include "player_fixture.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/test/run.hpp"
#include "sablo/text/slug.hpp"
#include "sablo/text/strip.hpp"

namespace sablo::test::rewrite {
namespace {

using core::RenameOutcome;
using core::SongEntry;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// One call of the progress callback; the defaulted equality lets ElementsAre compare whole calls,
// order included.
struct ProgressCall {
    std::uint64_t current;
    std::uint64_t total;
    std::string text;
    friend bool operator==(ProgressCall const&, ProgressCall const&) = default;
};

class BatchRename : public PlayerTest {
protected:
    core::BatchProgress recorder()
    {
        // The text is copied into a string because the view may not outlive the call. The callback
        // writes to this fixture, so it must not be used after the test ends.
        return [this](std::uint64_t current, std::uint64_t total, std::string_view text) {
            progress.push_back({current, total, std::string(text)});
        };
    }
    // Expected titles come from the same to_slug the library offers, so the tests pin the options
    // a batch must use rather than the spelling of each syllable.
    static std::string slug(std::string_view title) { return text::to_slug(title, {U'-', true, true}); }

    std::vector<ProgressCall> progress;
};

TEST_F(BatchRename, SlugsChangedTitlesSkipsTheRestAndRecordsEveryOutcome)
{
    player.seed(kInternal, song(1, 7, "你好"));
    player.seed(kInternal, song(2, 8, "Already-Slug"));
    std::string const chinese = "你好";
    auto const slugged = slug(chinese);
    // Guards the test's premise: one title must change and the other must not, or the skips and
    // counts below would prove nothing.
    ASSERT_NE(slugged, chinese);
    ASSERT_EQ(slug("Already-Slug"), "Already-Slug");

    auto const outcomes =
        run(core::batch_to_slug(*transport,
                                {
                                    {7, kInternal, chinese},
                                    {8, kInternal, "Already-Slug"},
                                    {99, kInternal, chinese},   // not on the player
                                    {7, kInternal, chinese},    // again: the song the first renamed
                                    {8, kInternal, ""},
                                },
                                recorder()));

    // A repeated song reports the title its first entry ended with, not one worked out from its
    // own text: the last entry passes an empty title for song 8 and still gets "Already-Slug". The
    // missing song 99 fails alone, and the entries after it are still handled.
    EXPECT_THAT(outcomes,
                ElementsAre(RenameOutcome{7, kInternal, true, chinese, slugged, ""},
                            RenameOutcome{8, kInternal, true, "Already-Slug", "Already-Slug", "无需转换"},
                            RenameOutcome{
                                99, kInternal, false, chinese, slugged,
                                "device error: download_file: file 99 not found on memUnit 0 (slot iteration "
                                "hit empty slot)"},
                            RenameOutcome{7, kInternal, true, chinese, slugged, "无需转换"},
                            RenameOutcome{8, kInternal, true, "", "Already-Slug", "无需转换"}));
    // the count is of the songs needing a change, as the preview counted them; a skip moves none
    EXPECT_THAT(progress,
                ElementsAre(ProgressCall{1, 2, ""}, ProgressCall{1, 2, "（跳过）"}, ProgressCall{2, 2, ""},
                            ProgressCall{2, 2, "（跳过）"}, ProgressCall{2, 2, "（跳过）"}));
    // The failure of song 99 and the repeats must leave the two seeded songs with the titles
    // reported for them.
    EXPECT_EQ(record(kInternal, 7).title, slugged);
    EXPECT_EQ(record(kInternal, 8).title, "Already-Slug");
    auto const lines = logs.lines();
    EXPECT_THAT(lines, Contains("info batch_to_slug: start, 5 items"));
    EXPECT_THAT(lines, Contains("info batch_to_slug: [2/5] file_no=8 mem_unit=0 title=Already-Slug -> "
                                "new_title=Already-Slug"));
    // Three entries are skipped but only one logs this line, so the two repeats are passed over
    // without it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "info batch_to_slug: skipping (no change)"), 1);
}

TEST_F(BatchRename, UnchangedEntriesNeverReachThePlayer)
{
    // An empty batch still logs its start, but makes no progress call.
    EXPECT_THAT(run(core::batch_to_slug(*transport, {}, recorder())), IsEmpty());
    EXPECT_THAT(progress, IsEmpty());
    EXPECT_THAT(logs.lines(), ElementsAre("info batch_to_slug: start, 0 items"));

    // No song is seeded here, so the skips must be decided from the entries' own titles.
    auto const outcomes = run(core::batch_strip_noise(*transport, {{5, kSdCard, "Plain"}, {6, kInternal, ""}},
                                                      {{}, true, true, true}, recorder()));
    EXPECT_THAT(outcomes, ElementsAre(RenameOutcome{5, kSdCard, true, "Plain", "Plain", "无需去词"},
                                      RenameOutcome{6, kInternal, true, "", "", "无需去词"}));
    // With nothing to change the total is 0, and a skip is still reported against it; a callback
    // that divides by the total must allow for that.
    EXPECT_THAT(progress, ElementsAre(ProgressCall{0, 0, "（跳过）"}, ProgressCall{0, 0, "（跳过）"}));
    EXPECT_THAT(player.trace(), IsEmpty());
}

TEST_F(BatchRename, StripsNoiseWritesEmptyResultsAndKeepsTheEntrysNumberAfterAFallback)
{
    // Changing a copy of the current modes keeps the simulator's other settings as they were.
    auto modes = player.modes();
    modes.overwrite_ignores_title[kSdCard] = true;
    player.set_modes(modes);
    player.seed(kInternal, song(1, 7, "Song (Live)"));
    player.seed(kInternal, song(2, 8, "Plain"));
    player.seed(kSdCard, song(1, 4, "Other"));
    player.seed(kSdCard, song(2, 9, "Track [MV] Official"));
    text::StripOptions const options{{"Official"}, true, true, true};
    auto const live = text::strip_noise("Song (Live)", options);
    auto const track = text::strip_noise("Track [MV] Official", options);
    ASSERT_NE(live, "Song (Live)");
    ASSERT_NE(track, "Track [MV] Official");
    // Shows that the last entry's title would change if it were worked out, so its skip can only
    // come from song 8 having appeared before.
    ASSERT_EQ(text::strip_noise("(Live)", options), "");

    auto const outcomes =
        run(core::batch_strip_noise(*transport,
                                    {
                                        {7, kInternal, "Song (Live)"},
                                        {8, kInternal, "Plain"},
                                        {9, kSdCard, "Track [MV] Official"},
                                        {8, kInternal, "(Live)"},   // a repeat never reaches the player
                                    },
                                    options, recorder()));

    // Song 9 is reported under the number the caller gave, although it ends up under 10, so
    // callers can match outcomes to their entries. The repeat of 8 shows "Plain", the title its
    // first entry left, and not the empty result of stripping "(Live)".
    EXPECT_THAT(outcomes, ElementsAre(RenameOutcome{7, kInternal, true, "Song (Live)", live, ""},
                                      RenameOutcome{8, kInternal, true, "Plain", "Plain", "无需去词"},
                                      RenameOutcome{9, kSdCard, true, "Track [MV] Official", track, ""},
                                      RenameOutcome{8, kInternal, true, "(Live)", "Plain", "无需去词"}));
    // The total is 2, for songs 7 and 9. The repeat of 8 is not counted, though its title alone
    // would need a change.
    EXPECT_THAT(progress, ElementsAre(ProgressCall{1, 2, ""}, ProgressCall{1, 2, "（跳过）"},
                                      ProgressCall{2, 2, ""}, ProgressCall{2, 2, "（跳过）"}));
    EXPECT_EQ(record(kInternal, 7).title, live);
    EXPECT_EQ(record(kInternal, 8).title, "Plain");
    // The SD card's overwrite kept the old title, so the song now lives under a new number.
    EXPECT_THAT(numbers(kSdCard), ElementsAre(4, 10));
    EXPECT_EQ(record(kSdCard, 10).title, track);
    // batch_strip_noise writes no info line of its own, unlike batch_to_slug, whose lines the
    // first test checks.
    EXPECT_THAT(logs.lines(), Not(Contains(StartsWith("info batch_"))));
}

// An SD card that keeps the old title, so every rename there takes a new number; a playlist on
// each unit names songs 1 and 3 around song 2, which is left alone.
class BatchOnSdCard : public BatchRename {
protected:
    void SetUp() override
    {
        auto modes = player.modes();
        modes.overwrite_ignores_title[kSdCard] = true;
        player.set_modes(modes);
        player.seed(kSdCard, song(1, 1, "你好"));
        player.seed(kSdCard, song(2, 2, "Two"));
        player.seed(kSdCard, song(3, 3, "再见"));
        // An entry's unit is relative to the playlist that holds it: the same card songs are
        // kSameUnit here and kOtherUnit in the internal playlist below. That one lists 3 before 1,
        // so a rewrite that reordered its entries would show.
        player.seed(kSdCard, playlist(4, 4, {{1, kSameUnit}, {2, kSameUnit}, {3, kSameUnit}}));
        player.seed(kInternal, playlist(1, 9, {{3, kOtherUnit}, {1, kOtherUnit}}));
    }

    // Reads of a slot only a scan of the whole unit reaches: its last empty slot.
    std::size_t scans(core::MemUnit mem_unit) const
    {
        // The trace holds the simulator's calls in full, so the count covers everything since it
        // began, not just the last batch.
        auto const trace = player.trace();
        return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](auto const& e) {
            return e.kind == sim::CallKind::ControlIn && e.setup.request == core::kRioFileI &&
                   e.setup.value == mem_unit && e.setup.index == 150;
        }));
    }
    std::vector<core::PlaylistEntry> entries(core::MemUnit mem_unit, std::uint32_t file_no) const
    {
        // The playlist must exist on the player, since its content is read straight from what find
        // returns.
        return core::parse_fidl(player.find(mem_unit, file_no)->content);
    }
    // Song 1 lives on renamed under number 5 alone, named where it was named; song 3 is untouched.
    void expect_only_the_first_song_renamed() const
    {
        // The highest number in use was 4, so the copy of song 1 takes 5, and 1 itself must be
        // gone.
        EXPECT_THAT(numbers(kSdCard), UnorderedElementsAre(2, 3, 4, 5));
        EXPECT_EQ(record(kSdCard, 5).title, slug("你好"));
        EXPECT_THAT(entries(kSdCard, 4),
                    ElementsAre(core::PlaylistEntry{5, kSameUnit}, core::PlaylistEntry{2, kSameUnit},
                                core::PlaylistEntry{3, kSameUnit}));
        EXPECT_THAT(entries(kInternal, 9),
                    ElementsAre(core::PlaylistEntry{3, kOtherUnit}, core::PlaylistEntry{5, kOtherUnit}));
    }
};

TEST_F(BatchOnSdCard, FreesTheOldCopiesOfAllItsRenamesAfterOneReadOfEachUnit)
{
    auto const outcomes = run(core::batch_to_slug(*transport, {{1, kSdCard, "你好"}, {3, kSdCard, "再见"}}));

    EXPECT_THAT(outcomes, ElementsAre(RenameOutcome{1, kSdCard, true, "你好", slug("你好"), ""},
                                      RenameOutcome{3, kSdCard, true, "再见", slug("再见"), ""}));
    // Songs 1 and 3 became 5 and 6, and their old copies are gone. Song 2 and playlist 4 keep
    // their numbers.
    EXPECT_THAT(numbers(kSdCard), UnorderedElementsAre(2, 4, 5, 6));
    EXPECT_EQ(record(kSdCard, 5).title, slug("你好"));
    EXPECT_EQ(record(kSdCard, 6).title, slug("再见"));
    // Each entry must follow its song and stay in its place: 1, 2, 3 becomes 5, 2, 6, and the
    // internal playlist's 3, 1 becomes 6, 5.
    EXPECT_THAT(entries(kSdCard, 4),
                ElementsAre(core::PlaylistEntry{5, kSameUnit}, core::PlaylistEntry{2, kSameUnit},
                            core::PlaylistEntry{6, kSameUnit}));
    EXPECT_THAT(entries(kInternal, 9),
                ElementsAre(core::PlaylistEntry{6, kOtherUnit}, core::PlaylistEntry{5, kOtherUnit}));
    // Both renames change an entry in the internal playlist, yet that unit is scanned once for the
    // whole batch, not once per song.
    EXPECT_EQ(scans(kInternal), 1U);
}

// A player that closes the hole each delete leaves moves the playlists the batch read: a free
// that no longer finds one where it was reads the units again.
TEST_F(BatchOnSdCard, APlayerClosingTheHolesOfItsDeletesHasItsUnitsReadAgain)
{
    auto modes = player.modes();
    modes.compact_on_delete = true;
    player.set_modes(modes);

    auto const outcomes = run(core::batch_to_slug(*transport, {{1, kSdCard, "你好"}, {3, kSdCard, "再见"}}));

    EXPECT_THAT(outcomes, ElementsAre(RenameOutcome{1, kSdCard, true, "你好", slug("你好"), ""},
                                      RenameOutcome{3, kSdCard, true, "再见", slug("再见"), ""}));
    // The end state must match that of the test without compaction; only the way there differs, so
    // the number of scans isn't checked.
    EXPECT_THAT(numbers(kSdCard), UnorderedElementsAre(2, 4, 5, 6));
    EXPECT_THAT(entries(kSdCard, 4),
                ElementsAre(core::PlaylistEntry{5, kSameUnit}, core::PlaylistEntry{2, kSameUnit},
                            core::PlaylistEntry{6, kSameUnit}));
    EXPECT_THAT(entries(kInternal, 9),
                ElementsAre(core::PlaylistEntry{6, kOtherUnit}, core::PlaylistEntry{5, kOtherUnit}));
}

TEST_F(BatchOnSdCard, ACardWithRoomForOneCopyAtATimeRenamesEverySong)
{
    // Room for one more copy of a song and a playlist's rewrite, not two copies: the second copy
    // fits only once the first old copy has gone.
    auto const song_size = player.find(kSdCard, 1)->size();
    // The limit is set from what is used after seeding, so the free space is exactly one song, one
    // record and 3000 bytes whatever the seeded files weigh.
    player.set_total(kSdCard, player.used(kSdCard) + song_size + core::kRioFileSize + 3000);

    auto const outcomes = run(core::batch_to_slug(*transport, {{1, kSdCard, "你好"}, {3, kSdCard, "再见"}}));

    EXPECT_THAT(outcomes, ElementsAre(RenameOutcome{1, kSdCard, true, "你好", slug("你好"), ""},
                                      RenameOutcome{3, kSdCard, true, "再见", slug("再见"), ""}));
    // With both songs renamed and 1 and 3 gone, the first old copy must have been freed before the
    // second copy was written.
    EXPECT_THAT(numbers(kSdCard), UnorderedElementsAre(2, 4, 5, 6));
    EXPECT_THAT(entries(kSdCard, 4),
                ElementsAre(core::PlaylistEntry{5, kSameUnit}, core::PlaylistEntry{2, kSameUnit},
                            core::PlaylistEntry{6, kSameUnit}));
}

TEST_F(BatchOnSdCard, TheSameSongTwiceEndsAsOneCopyThatItsEntriesName)
{
    // If the repeat were carried out it would look for number 1, which the first rename has
    // already given up.
    auto const outcomes = run(core::batch_to_slug(*transport, {{1, kSdCard, "你好"}, {1, kSdCard, "你好"}}));

    // the second is the song the first renamed: nothing is left to change
    EXPECT_THAT(outcomes, ElementsAre(RenameOutcome{1, kSdCard, true, "你好", slug("你好"), ""},
                                      RenameOutcome{1, kSdCard, true, "你好", slug("你好"),
                                                    std::string(core::kSlugSkipText)}));
    expect_only_the_first_song_renamed();
}

// Room for one copy at a time, and a player that gives the lowest free number: the first rename
// frees 1, and the copy of 3 takes it. The repeat of 1 must not rename that copy.
TEST_F(BatchOnSdCard, ARepeatedEntryNeverWritesTheSongThatTookItsNumber)
{
    auto modes = player.modes();
    modes.numbers = sim::NumberAllocation::ReuseLowest;
    player.set_modes(modes);
    auto const song_size = player.find(kSdCard, 1)->size();
    player.set_total(kSdCard, player.used(kSdCard) + song_size + core::kRioFileSize + 3000);

    // The titles passed in carry a "(Live)" that the seeded ones lack, so the entries call for a
    // change whatever the player holds.
    auto const outcomes = run(core::batch_strip_noise(
        *transport, {{1, kSdCard, "你好 (Live)"}, {3, kSdCard, "再见 (Live)"}, {1, kSdCard, "你好 (Live)"}},
        text::StripOptions{}));

    ASSERT_EQ(outcomes.size(), 3U);
    EXPECT_TRUE(outcomes[1].success);
    // The repeat must mirror the first entry whether that one worked or not: the same success and
    // new title, with the skip text after a success or the first one's error after a failure.
    EXPECT_EQ(outcomes[2],
              (RenameOutcome{1, kSdCard, outcomes[0].success, "你好 (Live)", outcomes[0].new_title,
                             outcomes[0].success ? std::string(core::kStripSkipText) : outcomes[0].error}));
    // Playlists are left out by type. The three titles together show that no song was lost,
    // doubled or given another's title.
    std::vector<std::string> titles;
    for (auto const& file : player.files(kSdCard))
        if (record_of(file).type == core::kTypeMpg3) titles.push_back(record_of(file).title);
    EXPECT_THAT(titles, UnorderedElementsAre("你好", "Two", "再见"));
}

// The outcome shows the title the record holds: a slug past 64 bytes is cut on a character.
TEST_F(BatchRename, ALongSlugIsReportedAsThePlayerHoldsIt)
{
    player.seed(kInternal, song(1, 7, "我们一起去看海边的日出和日落然后回家吃饭"));
    auto const outcomes =
        run(core::batch_to_slug(*transport, {{7, kInternal, "我们一起去看海边的日出和日落然后回家吃饭"}}));
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_TRUE(outcomes[0].success) << outcomes[0].error;
    // This is exactly 64 bytes long: the syllables for the last two characters, 吃饭, no longer fit,
    // and the cut falls just before the hyphen that would lead to them.
    EXPECT_EQ(outcomes[0].new_title, "Wo-Men-Yi-Qi-Qu-Kan-Hai-Bian-De-Ri-Chu-He-Ri-Luo-Ran-Hou-Hui-Jia");
    EXPECT_EQ(record(kInternal, 7).title, outcomes[0].new_title);
}

TEST_F(BatchOnSdCard, ABatchThatFailsMidwayStillFreesTheOldCopiesOfItsRenames)
{
    // Throws from the batch's first progress report. Song 1 is found renamed afterwards and song 3
    // untouched, so that report falls after the first song's write and before the second's.
    auto const stop_after_first = [](std::uint64_t current, std::uint64_t, std::string_view) {
        if (current == 1) throw std::runtime_error("stopped");
    };
    EXPECT_THROW(
        run(core::batch_to_slug(*transport, {{1, kSdCard, "你好"}, {3, kSdCard, "再见"}}, stop_after_first)),
        std::runtime_error);

    // The exception reaches the caller, yet number 1 must be freed and both playlists must name 5,
    // so the clean-up has to run on the way out as well.
    expect_only_the_first_song_renamed();
}

}   // namespace
}   // namespace sablo::test::rewrite
