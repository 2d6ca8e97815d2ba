#include "sablo/core/api/free_songs.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "player_fixture.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/test/leaving_player.hpp"
#include "sablo/test/run.hpp"

namespace sablo::test::rewrite {
namespace {

using core::PlaylistEntry;
using ::testing::ElementsAre;

std::vector<core::FreeOutcome> free(core::Transport& transport, std::vector<core::SongToFree> const& songs)
{
    return run(core::free_songs(transport, songs, fixed_clock(kNow)));
}

// Songs 5 and 6 on the internal memory, 5 on the SD card, and playlists on both units naming them.
class FreeSongs : public PlayerTest {
protected:
    void SetUp() override
    {
        player.seed(kInternal, song(1, 5, "Internal five"));
        player.seed(kInternal, song(2, 6, "Internal six"));
        player.seed(kSdCard, song(1, 5, "SD five"));
        player.seed(kInternal, playlist(3, 20,
                                        {
                                            {0x4005, kSameUnit},    // internal 5
                                            {0x4006, kSameUnit},    // internal 6
                                            {5, kOtherUnit},        // SD 5
                                            {0x4005, kSameUnit},    // internal 5 again
                                            {0x4005, kOtherUnit},   // number and flags disagree
                                        }));
        player.seed(kInternal, playlist(4, 21, {{0x4006, kSameUnit}}));
        player.seed(kSdCard, playlist(2, 30, {{0x4005, kOtherUnit}, {5, kSameUnit}}));
        auto riff = playlist(3, 31, {});
        riff.content = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0};
        player.seed(kSdCard, riff);
    }

    std::vector<PlaylistEntry> entries(core::MemUnit mem_unit, std::uint32_t file_no) const
    {
        return core::parse_fidl(player.find(mem_unit, file_no)->content);
    }
    std::size_t requests(std::uint8_t request) const
    {
        auto const trace = player.trace();
        return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](auto const& e) {
            return e.kind == sim::CallKind::ControlIn && e.setup.request == request;
        }));
    }
};

TEST_F(FreeSongs, DropsTheEntriesNamingTheSongFromThePlaylistsOfBothUnits)
{
    auto const untouched_21 = player.find(kInternal, 21)->record;
    auto const untouched_31 = player.find(kSdCard, 31)->content;

    EXPECT_TRUE(free(*transport, {{{5, kInternal}}}).front().freed);

    EXPECT_FALSE(player.find(kInternal, 5));
    EXPECT_THAT(entries(kInternal, 20),
                ElementsAre(PlaylistEntry{0x4006, kSameUnit}, PlaylistEntry{5, kOtherUnit},
                            PlaylistEntry{0x4005, kOtherUnit}));
    EXPECT_THAT(entries(kSdCard, 30), ElementsAre(PlaylistEntry{5, kSameUnit}));
    EXPECT_EQ(record(kInternal, 20).mod_date, kNow);
    EXPECT_EQ(record(kInternal, 20).size, 12u + 3 * 6);
    // A playlist without such an entry, or one that is no playlist file, is not written.
    EXPECT_EQ(player.find(kInternal, 21)->record, untouched_21);
    EXPECT_EQ(player.find(kSdCard, 31)->content, untouched_31);
    // Each playlist read once, the two that changed written once.
    EXPECT_EQ(requests(core::kOpRioRead), 4u);
    EXPECT_EQ(requests(core::kOpRioOvwrt), 2u);
    EXPECT_THAT(player.violations(), ::testing::IsEmpty());
}

TEST_F(FreeSongs, ABatchReadsAndWritesEachPlaylistOnce)
{
    auto const outcomes = free(*transport, {{{5, kInternal}}, {{5, kSdCard}}, {{6, kInternal}}});
    EXPECT_THAT(outcomes, ::testing::Each(::testing::Field(&core::FreeOutcome::freed, true)));

    // the entry whose number and flags disagree showed the SD card's song 5, which went too
    EXPECT_THAT(entries(kInternal, 20), ::testing::IsEmpty());
    EXPECT_THAT(entries(kInternal, 21), ::testing::IsEmpty());
    EXPECT_THAT(entries(kSdCard, 30), ::testing::IsEmpty());
    EXPECT_EQ(requests(core::kOpRioRead), 4u);
    EXPECT_EQ(requests(core::kOpRioOvwrt), 3u);
    EXPECT_EQ(requests(core::kOpRioDel), 3u);
    // One scan per unit, then a single slot read before each download and after each rewrite.
    auto const labels = player.trace_labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "C69"), (205 + 204) + 4 + 3);
}

// The SD card has no room to rewrite its playlist without internal song 5: the song stays, and so
// does every entry naming it, on both units.
TEST_F(FreeSongs, AFailedCleanUpLeavesTheSongAndEveryPlaylistAsTheyWere)
{
    player.set_total(kSdCard, player.used(kSdCard));
    auto const before_20 = player.find(kInternal, 20);
    auto const before_30 = player.find(kSdCard, 30);

    auto const outcomes = free(*transport, {{{5, kInternal}}});

    EXPECT_FALSE(outcomes.front().freed);
    ASSERT_TRUE(outcomes.front().error);
    EXPECT_THAT(outcomes.front().error->what(),
                ::testing::StartsWith("歌单未能更新，未删除歌曲: device error: 存储空间不足"));
    // the song's own room is on the other unit: the user is told where to make room
    EXPECT_THAT(outcomes.front().error->what(),
                ::testing::EndsWith("请先删除SD 卡上的其他歌曲，为那里的歌单腾出空间"));
    EXPECT_TRUE(player.find(kInternal, 5));
    EXPECT_EQ(player.find(kInternal, 20), before_20);
    EXPECT_EQ(player.find(kSdCard, 30), before_30);
    EXPECT_EQ(requests(core::kOpRioOvwrt), 0u);
}

// Of a batch, only the songs a full unit's playlists name stay; the others' entries still go, and
// the kept song's entries stay beside them.
TEST_F(FreeSongs, AFullUnitKeepsOnlyTheSongsItsPlaylistsName)
{
    player.set_total(kSdCard, player.used(kSdCard));
    auto const outcomes = free(*transport, {{{5, kInternal}}, {{6, kInternal}}});
    EXPECT_FALSE(outcomes[0].freed);
    EXPECT_TRUE(outcomes[1].freed);
    EXPECT_TRUE(player.find(kInternal, 5));
    EXPECT_FALSE(player.find(kInternal, 6));
    EXPECT_THAT(entries(kInternal, 20),
                ElementsAre(PlaylistEntry{0x4005, kSameUnit}, PlaylistEntry{5, kOtherUnit},
                            PlaylistEntry{0x4005, kSameUnit}, PlaylistEntry{0x4005, kOtherUnit}));
    EXPECT_THAT(entries(kInternal, 21), ::testing::IsEmpty());
}

// A song's new copy takes its place in every playlist: same place, same flags.
TEST_F(FreeSongs, AReplacementTakesTheSongsPlaceInItsPlaylists)
{
    player.seed(kInternal, song(5, 9, "Internal six, renamed"));
    auto const outcomes = free(*transport, {{{6, kInternal}, 9}});
    EXPECT_TRUE(outcomes.front().freed);
    EXPECT_FALSE(player.find(kInternal, 6));
    EXPECT_THAT(entries(kInternal, 20),
                ElementsAre(PlaylistEntry{0x4005, kSameUnit}, PlaylistEntry{0x4009, kSameUnit},
                            PlaylistEntry{5, kOtherUnit}, PlaylistEntry{0x4005, kSameUnit},
                            PlaylistEntry{0x4005, kOtherUnit}));
    EXPECT_THAT(entries(kInternal, 21), ElementsAre(PlaylistEntry{0x4009, kSameUnit}));
}

// A copy no entry could name matters only where an entry names its song: a song no playlist
// names goes, and the other songs of the batch go with it.
TEST_F(FreeSongs, ACopyNoEntryCouldNameHoldsBackOnlyItsOwnSong)
{
    player.seed(kSdCard, song(4, 7, "SD seven"));
    player.seed(kSdCard, song(5, 8, "SD five, renamed"));
    player.seed(kSdCard, song(6, 16394, "SD seven, renamed"));
    auto const outcomes = free(*transport, {{{5, kSdCard}, 8}, {{7, kSdCard}, 16394}});
    ASSERT_EQ(outcomes.size(), 2u);
    for (auto const& outcome : outcomes) {
        EXPECT_TRUE(outcome.freed);
        EXPECT_FALSE(outcome.error) << outcome.error->what();
    }
    EXPECT_FALSE(player.find(kSdCard, 5));
    EXPECT_FALSE(player.find(kSdCard, 7));
    EXPECT_THAT(entries(kSdCard, 30),
                ElementsAre(PlaylistEntry{0x4005, kOtherUnit}, PlaylistEntry{8, kSameUnit}));
}

// The caller planned to free another record under that number: nothing is written or deleted.
TEST_F(FreeSongs, ASongThatIsNoLongerThePlannedOneStays)
{
    auto planned = record(kInternal, 5);
    planned.title = "Another song";
    auto const outcomes = free(*transport, {{{5, kInternal}, std::nullopt, planned}});
    EXPECT_FALSE(outcomes.front().freed);
    ASSERT_TRUE(outcomes.front().error);
    EXPECT_STREQ(outcomes.front().error->what(), "播放器上的这首歌曲已变更（内置存储，编号 5），未删除");
    EXPECT_TRUE(player.find(kInternal, 5));
    EXPECT_EQ(requests(core::kOpRioOvwrt), 0u);
    EXPECT_EQ(requests(core::kOpRioDel), 0u);

    auto const as_listed = free(*transport, {{{5, kInternal}, std::nullopt, record(kInternal, 5)}});
    EXPECT_TRUE(as_listed.front().freed);
}

// The player gives the next song the deleted song's number; the playlist must not show it.
TEST_F(FreeSongs, ASongStoredUnderTheNumberLaterIsNotInThePlaylist)
{
    EXPECT_TRUE(free(*transport, {{{5, kSdCard}}}).front().freed);
    player.seed(kSdCard, song(1, 5, "Newcomer"));
    std::vector<std::string> titles;
    for (auto const& located : run(core::list_playlist_songs(*transport, 30, kSdCard)))
        titles.push_back(located.song.title);
    EXPECT_THAT(titles, ElementsAre("Internal five"));
}

TEST_F(FreeSongs, WithoutAnSdCardOnlyItsStorageRecordIsAsked)
{
    player.set_total(kSdCard, 0);
    EXPECT_TRUE(free(*transport, {{{6, kInternal}}}).front().freed);
    EXPECT_THAT(entries(kInternal, 21), ::testing::IsEmpty());
    auto const trace = player.trace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](auto const& e) {
                                return e.kind == sim::CallKind::ControlIn && e.setup.value == kSdCard;
                            }),
              1);
}

// A full internal memory holding a, b and a playlist naming both: the delete of a gives back the
// room the playlist's rewrite needs, so the song goes first and the playlist follows.
class FullUnit : public PlayerTest {
protected:
    void SetUp() override
    {
        player.seed(kInternal, song(1, 5, "a"));
        player.seed(kInternal, song(2, 6, "b"));
        player.seed(kInternal, playlist(3, 20, {{0x4005, kSameUnit}, {0x4006, kSameUnit}}));
        player.set_total(kInternal, player.used(kInternal));
    }
};

TEST_F(FullUnit, TheSongGoesFirstAndItsPlaylistFollows)
{
    auto const outcomes = free(*transport, {{{5, kInternal}}});

    EXPECT_TRUE(outcomes.front().freed);
    EXPECT_FALSE(outcomes.front().error) << outcomes.front().error->what();
    EXPECT_FALSE(player.find(kInternal, 5));
    EXPECT_THAT(core::parse_fidl(player.find(kInternal, 20)->content),
                ElementsAre(PlaylistEntry{0x4006, kSameUnit}));
    EXPECT_THAT(player.violations(), ::testing::IsEmpty());
}

// The player refuses the rewrite that follows the delete: the song is gone, and the answer says its
// playlist still names it.
TEST_F(FullUnit, ARewriteThatFailsAfterTheDeleteIsReported)
{
    player.script_status(core::kOpRioOvwrt, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    auto const outcomes = free(*transport, {{{5, kInternal}}});

    EXPECT_TRUE(outcomes.front().freed);
    ASSERT_TRUE(outcomes.front().error);
    EXPECT_THAT(outcomes.front().error->what(),
                ::testing::StartsWith("歌曲已删除，但歌单未能更新，其中仍有指向它的条目: "));
    EXPECT_FALSE(player.find(kInternal, 5));
}

// A song named twice gives back its room once: counted twice, the delete would go first and leave
// the playlist too little room to drop it.
TEST_F(PlayerTest, ASongNamedTwiceIsFreedOnceAndCountedOnce)
{
    player.seed(kInternal, song(1, 5, "Five", 1000));
    std::vector<PlaylistEntry> entries(300, PlaylistEntry{0x4006, kSameUnit});
    entries[150] = {0x4005, kSameUnit};
    player.seed(kInternal, playlist(2, 20, entries));
    player.seed(kInternal, song(3, 6, "Six", 1000));
    // what five gives back once is 306 bytes short of the rewrite; twice, it would seem enough
    player.set_total(kInternal, player.used(kInternal) + 500);
    auto const before = player.files(kInternal);
    struct Case {
        std::string_view name;
        std::vector<core::SongToFree> songs;
    };
    std::vector<Case> const cases = {
        {"once", {{.song = {5, kInternal}}}},
        {"twice", {{.song = {5, kInternal}}, {.song = {5, kInternal}}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const outcomes = free(*transport, c.songs);

        EXPECT_EQ(player.files(kInternal), before);
        for (auto const& outcome : outcomes) {
            EXPECT_FALSE(outcome.freed);
            ASSERT_TRUE(outcome.error);
            EXPECT_THAT(outcome.error->what(), ::testing::StartsWith("歌单未能更新，未删除歌曲: "));
            EXPECT_EQ(outcome.error->what(), outcomes.front().error->what());
        }
    }
}

// With room enough, the repeat is freed with the first: one delete, one outcome for both.
TEST_F(FullUnit, ASongNamedTwiceGoesOnceAndBothItemsSaySo)
{
    auto const outcomes = free(*transport, {{{5, kInternal}}, {{6, kInternal}}, {{5, kInternal}}});

    ASSERT_EQ(outcomes.size(), 3u);
    for (auto const& outcome : outcomes) {
        EXPECT_TRUE(outcome.freed);
        EXPECT_FALSE(outcome.error) << outcome.error->what();
    }
    EXPECT_THAT(numbers(kInternal), ElementsAre(20));
    EXPECT_THAT(core::parse_fidl(player.find(kInternal, 20)->content), ::testing::IsEmpty());
    auto const trace = player.trace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](auto const& e) {
                                return e.kind == sim::CallKind::ControlIn &&
                                       e.setup.request == core::kOpRioDel;
                            }),
              2);
    EXPECT_THAT(player.violations(), ::testing::IsEmpty());
}

using DeleteSongPastEmptySlots = PlayerTest;
using EntryMatching = PlayerTest;

// An entry whose flags name the other unit still shows the internal song of its number when the
// SD card holds no such song: it names that song, and goes with it.
TEST_F(EntryMatching, AnEntryShowingTheSongByItsNumberGoesWithIt)
{
    player.seed(kInternal, song(1, 7, "Seven"));
    player.seed(kInternal, playlist(2, 22, {{0x4007, kOtherUnit}, {0x4008, kSameUnit}}));
    player.seed(kInternal, song(3, 8, "Eight"));
    ASSERT_EQ(run(core::list_playlist_songs(*transport, 22, kInternal)).front().song.title, "Seven");

    EXPECT_TRUE(free(*transport, {{{7, kInternal}}}).front().freed);

    EXPECT_THAT(core::parse_fidl(player.find(kInternal, 22)->content),
                ElementsAre(PlaylistEntry{0x4008, kSameUnit}));
}

// Slots 0-199 empty: the listing still shows the playlist in slot 200, so its entry must go too.
TEST_F(DeleteSongPastEmptySlots, ThePlaylistsTheListingShowsAreCleaned)
{
    player.seed(kInternal, playlist(200, 22, {{0x4007, kSameUnit}}));
    player.seed(kInternal, song(201, 7, "Far song"));
    auto const listed = run(core::list_files(*transport, kInternal));
    ASSERT_EQ(listed.size(), 2u);

    EXPECT_TRUE(free(*transport, {{{7, kInternal}}}).front().freed);

    EXPECT_FALSE(player.find(kInternal, 7));
    EXPECT_THAT(core::parse_fidl(player.find(kInternal, 22)->content), ::testing::IsEmpty());
}

// Deletes that leave their slots empty can put a playlist, on either unit, behind a run of more
// than 200 empty slots; it names the song all the same.
TEST_F(DeleteSongPastEmptySlots, PlaylistsBehindALongerRunOnBothUnitsAreCleaned)
{
    player.seed(kInternal, song(1, 7, "Near song"));
    player.seed(kInternal, playlist(260, 22, {{0x4007, kSameUnit}, {0x4008, kSameUnit}}));
    player.seed(kInternal, song(261, 8, "Far song"));
    player.seed(kSdCard, playlist(1500, 30, {{0x4007, kOtherUnit}}));

    EXPECT_TRUE(free(*transport, {{{7, kInternal}}}).front().freed);

    EXPECT_FALSE(player.find(kInternal, 7));
    EXPECT_THAT(core::parse_fidl(player.find(kInternal, 22)->content),
                ElementsAre(PlaylistEntry{0x4008, kSameUnit}));
    EXPECT_THAT(core::parse_fidl(player.find(kSdCard, 30)->content), ::testing::IsEmpty());
}

}   // namespace
}   // namespace sablo::test::rewrite

namespace sablo::test::rewrite {
namespace {

// Internal 5 and 6 and SD 5, named by playlists on both units; on a full internal memory the
// playlists there wait for the room the deletes give back.
std::unique_ptr<sim::Player> player_for_frees(bool full)
{
    auto p = std::make_unique<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    p->seed(kInternal, song(1, 5, "Internal five"));
    p->seed(kInternal, song(2, 6, "Internal six"));
    p->seed(kSdCard, song(1, 5, "SD five"));
    p->seed(kInternal, playlist(3, 20, {{0x4005, kSameUnit}, {0x4006, kSameUnit}, {5, kOtherUnit}}));
    p->seed(kSdCard, playlist(2, 30, {{0x4005, kOtherUnit}, {5, kSameUnit}}));
    if (full) p->set_total(kInternal, p->used(kInternal));
    return p;
}

// Whatever call fails, each outcome tells what the player holds: a song reported freed is gone, one
// reported kept is there, and an entry still naming a song that went is reported with it.
TEST(FreeSongsUnderFaults, EveryOutcomeTellsWhatThePlayerHolds)
{
    core::ScopedPauseHook no_waiting{[](std::chrono::milliseconds) {}};
    std::vector<core::SongToFree> const songs = {{{5, kInternal}}, {{6, kInternal}}, {{5, kSdCard}}};
    for (bool const full : {false, true}) {
        auto const clean = player_for_frees(full);
        {
            auto const link = sim::make_transport(*clean);
            auto const outcomes = free(*link, songs);
            for (auto const& outcome : outcomes)
                ASSERT_TRUE(outcome.freed && !outcome.error) << "full " << full;
        }
        auto const calls = clean->trace().size();
        for (std::size_t nth = 1; nth <= calls; ++nth) {
            SCOPED_TRACE(fmt::format("full {}, transport error at call {}", full, nth));
            auto const p = player_for_frees(full);
            p->inject({.effect = sim::Fault::Effect::TransportError, .nth = nth});
            auto const link = sim::make_transport(*p);
            std::vector<core::FreeOutcome> outcomes(songs.size());
            try {
                outcomes = free(*link, songs);
            } catch (core::SabloError const&) {
                // nothing was written: every song is reported kept
            }
            for (std::size_t i = 0; i < songs.size(); ++i) {
                auto const [file_no, mem_unit] = songs[i].song;
                bool const there = p->find(mem_unit, file_no).has_value();
                EXPECT_NE(outcomes[i].freed, there) << "song " << i;
                if (there) continue;
                // a song that went is named by no entry, unless its outcome says a playlist still does
                for (auto const unit : {kInternal, kSdCard}) {
                    for (auto const& f : p->files(unit)) {
                        if (record_of(f).type != core::kTypePls) continue;
                        for (auto const& entry : core::parse_fidl(f.content)) {
                            bool const names_it = core::agreed_song_of(entry, unit) == songs[i].song;
                            EXPECT_TRUE(!names_it || outcomes[i].error)
                                << "song " << i << " gone, still in a playlist";
                        }
                    }
                }
            }
            if (HasFailure()) return;   // one broken position tells enough
        }
    }
}

}   // namespace
}   // namespace sablo::test::rewrite

namespace sablo::test::rewrite {
namespace {

// A full internal memory's playlist waits for the deletes of a and b: the player leaves before it
// is rewritten, or as it is. A song deleted by then says its entries may still be there, and no
// request goes to a player that has left.
struct LeftBeforeTheLateRewrite {
    char const* name;
    std::uint8_t request;
    std::size_t sends;
    std::size_t reaching;
    std::array<char const*, 2> errors;   // of a and b; freed when it names the playlists
    std::vector<PlaylistEntry> playlist;
};

class FreeSongsPlayerLeft : public ::testing::TestWithParam<LeftBeforeTheLateRewrite> {};

TEST_P(FreeSongsPlayerLeft, ASongDeletedBeforeItsPlaylistSaysItsEntriesMayStay)
{
    core::ScopedPauseHook const no_waiting{[](std::chrono::milliseconds) {}};
    auto const player = std::make_shared<sim::Player>();
    player->seed(kInternal, song(1, 5, "a"));
    player->seed(kInternal, song(2, 6, "b"));
    player->seed(kInternal, playlist(3, 20, {{0x4005, kSameUnit}, {0x4006, kSameUnit}}));
    player->set_total(kInternal, player->used(kInternal));
    std::size_t calls_after = 0;
    LeavingPlayer link(player, GetParam().request, GetParam().sends, calls_after, GetParam().reaching);

    auto const outcomes = free(link, {{{5, kInternal}}, {{6, kInternal}}});

    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::string_view const error = GetParam().errors[i];
        bool const freed = error.starts_with("歌曲已删除");
        EXPECT_EQ(outcomes[i].freed, freed);
        EXPECT_EQ(player->find(kInternal, static_cast<std::uint32_t>(5 + i)).has_value(), !freed);
        ASSERT_TRUE(outcomes[i].error);
        EXPECT_EQ(outcomes[i].error->what(), error);
    }
    EXPECT_EQ(core::parse_fidl(player->find(kInternal, 20)->content), GetParam().playlist);
    EXPECT_LE(calls_after, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    FullUnit, FreeSongsPlayerLeft,
    ::testing::Values(
        LeftBeforeTheLateRewrite{
            "AtTheSecondDelete",
            core::kOpRioDel,
            1,
            0,
            {"歌曲已删除，但歌单未能更新，其中仍有指向它的条目: 设备未连接", "设备未连接"},
            {{0x4005, kSameUnit}, {0x4006, kSameUnit}}},
        LeftBeforeTheLateRewrite{"AsThePlaylistIsCommitted",
                                 core::kOpRioOvwrt,
                                 0,
                                 LeavingPlayer::kAtTheCommit,
                                 {"歌曲已删除，但歌单未能更新，其中仍有指向它的条目: 设备已断开，结果未知",
                                  "歌曲已删除，但歌单未能更新，其中仍有指向它的条目: 设备已断开，结果未知"},
                                 {}}),
    [](auto const& test) { return std::string(test.param.name); });

}   // namespace
}   // namespace sablo::test::rewrite
