#include "sablo/core/api/delete_song.hpp"

#include <gmock/gmock.h>

#include "player_fixture.hpp"
#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/test/run.hpp"

namespace sablo::test::rewrite {
namespace {

using core::PlaylistEntry;
using ::testing::ElementsAre;

// Songs 5 and 6 on the internal memory, 5 on the SD card, and playlists on both units naming them.
class DeleteSong : public PlayerTest {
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

TEST_F(DeleteSong, DropsTheEntriesNamingTheSongFromThePlaylistsOfBothUnits)
{
    auto const untouched_21 = player.find(kInternal, 21)->record;
    auto const untouched_31 = player.find(kSdCard, 31)->content;

    run(core::delete_song(*transport, kInternal, 5, fixed_clock(kNow)));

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

TEST_F(DeleteSong, ABatchReadsAndWritesEachPlaylistOnce)
{
    std::vector<core::SongRef> const deleted{{5, kInternal}, {5, kSdCard}, {6, kInternal}};
    for (auto const& song : deleted)
        run(core::delete_file(*transport, song.mem_unit, song.file_no));
    player.clear_trace();
    run(core::drop_playlist_entries(*transport, deleted, fixed_clock(kNow)));

    EXPECT_THAT(entries(kInternal, 20), ElementsAre(PlaylistEntry{0x4005, kOtherUnit}));
    EXPECT_THAT(entries(kInternal, 21), ::testing::IsEmpty());
    EXPECT_THAT(entries(kSdCard, 30), ::testing::IsEmpty());
    EXPECT_EQ(requests(core::kOpRioRead), 4u);
    EXPECT_EQ(requests(core::kOpRioOvwrt), 3u);
    // One scan per unit, then a single slot read before each download.
    auto const labels = player.trace_labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "C69"), (205 + 204) + 4);
}

// A caller that let the player go after its deletes may find a number stored again meanwhile: that
// is another song, and the entries naming it stay.
TEST_F(DeleteSong, ANumberTheUnitHoldsAgainKeepsItsEntries)
{
    run(core::delete_file(*transport, kInternal, 6));
    player.seed(kInternal, song(2, 6, "Newcomer"));
    auto const before = player.find(kInternal, 21)->record;
    std::vector<core::SongRef> const deleted{{6, kInternal}};
    run(core::drop_playlist_entries(*transport, deleted, fixed_clock(kNow)));
    EXPECT_THAT(entries(kInternal, 21), ElementsAre(PlaylistEntry{0x4006, kSameUnit}));
    EXPECT_EQ(player.find(kInternal, 21)->record, before);
}

// The player gives the next song the deleted song's number; the playlist must not show it.
TEST_F(DeleteSong, ASongStoredUnderTheNumberLaterIsNotInThePlaylist)
{
    run(core::delete_song(*transport, kSdCard, 5, fixed_clock(kNow)));
    player.seed(kSdCard, song(1, 5, "Newcomer"));
    std::vector<std::string> titles;
    for (auto const& located : run(core::list_playlist_songs(*transport, 30, kSdCard)))
        titles.push_back(located.song.title);
    EXPECT_THAT(titles, ElementsAre("Internal five"));
}

TEST_F(DeleteSong, WithoutAnSdCardOnlyItsStorageRecordIsAsked)
{
    player.set_total(kSdCard, 0);
    run(core::delete_song(*transport, kInternal, 6, fixed_clock(kNow)));
    EXPECT_THAT(entries(kInternal, 21), ::testing::IsEmpty());
    auto const trace = player.trace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](auto const& e) {
                                return e.kind == sim::CallKind::ControlIn && e.setup.value == kSdCard;
                            }),
              1);
}

using DeleteSongPastEmptySlots = PlayerTest;

// Slots 0-199 empty: the listing still shows the playlist in slot 200, so its entry must go too.
TEST_F(DeleteSongPastEmptySlots, ThePlaylistsTheListingShowsAreCleaned)
{
    player.seed(kInternal, playlist(200, 22, {{0x4007, kSameUnit}}));
    player.seed(kInternal, song(201, 7, "Far song"));
    auto const listed = run(core::list_files(*transport, kInternal));
    ASSERT_EQ(listed.size(), 2u);

    run(core::delete_song(*transport, kInternal, 7, fixed_clock(kNow)));

    EXPECT_FALSE(player.find(kInternal, 7));
    EXPECT_THAT(core::parse_fidl(player.find(kInternal, 22)->content), ::testing::IsEmpty());
}

}   // namespace
}   // namespace sablo::test::rewrite
