#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {
namespace {

using test::PlayerCommands;

constexpr std::uint32_t kOnCard = 20;
constexpr std::uint32_t kCleanOnCard = 21;
constexpr std::uint32_t kInternal = 30;

core::PlaylistEntry naming(std::uint32_t file_no, core::MemUnit song_unit, core::MemUnit playlist_unit)
{
    return *core::entry_naming({file_no, song_unit}, playlist_unit);
}

std::vector<core::PlaylistEntry> card_songs(std::vector<std::uint32_t> const& file_nos,
                                            core::MemUnit playlist_unit)
{
    std::vector<core::PlaylistEntry> list;
    list.reserve(file_nos.size());
    for (auto const n : file_nos)
        list.push_back(naming(n, core::kSdCard, playlist_unit));
    return list;
}

// The player as another program left it after deleting songs 1 to 4 of the card without taking
// them out of the playlists: the card holds 5 and 6, a playlist there still names 1 to 6, another
// names only what is there, and a playlist of the internal memory names card songs 1 and 5 and
// its own song 40.
class OpenChecksPlaylists : public ::testing::Test {
protected:
    OpenChecksPlaylists()
    {
        c.player->set_total(core::kSdCard, sim::kDefaultTotal);
        for (std::uint16_t n = 5; n <= 6; ++n)
            c.player->seed(core::kSdCard, test::song(n, n, fmt::format("Live {}", n)));
        c.player->seed(core::kSdCard, test::playlist(7, kOnCard, "A", card_songs({1, 2, 5, 3, 6, 4}, 1)));
        c.player->seed(core::kSdCard, test::playlist(8, kCleanOnCard, "B", card_songs({6, 5}, 1)));
        c.player->seed(core::kInternalMemory, test::song(1, 40, "Own"));
        auto internal = card_songs({1, 5}, 0);
        internal.push_back(naming(40, 0, 0));
        c.player->seed(core::kInternalMemory, test::playlist(2, kInternal, "C", internal));
    }

    std::vector<core::PlaylistEntry> held(core::MemUnit mem_unit, std::uint32_t playlist) const
    {
        return core::parse_fidl(c.player->find(mem_unit, playlist)->content);
    }

    std::size_t rewrites() const
    {
        auto const trace = c.player->trace();
        return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [](auto const& call) {
            return call.setup.request == core::kOpRioOvwrt;
        }));
    }

    PlayerCommands c;
};

// A fresh process opening the player drops every entry naming no song, on both units, in one
// rewrite of each playlist that had one, and touches nothing else; opened again, it writes nothing.
TEST_F(OpenChecksPlaylists, DropsTheEntriesNamingNoSongAndLeavesTheRest)
{
    auto const songs_before = c.player->files(core::kSdCard).size();
    auto const clean_before = c.player->find(core::kSdCard, kCleanOnCard);
    c.ok("open_device");

    EXPECT_EQ(held(core::kSdCard, kOnCard), card_songs({5, 6}, 1));
    EXPECT_EQ(c.player->find(core::kSdCard, kCleanOnCard), clean_before);
    auto expected_internal = card_songs({5}, 0);
    expected_internal.push_back(naming(40, 0, 0));
    EXPECT_EQ(held(core::kInternalMemory, kInternal), expected_internal);
    EXPECT_EQ(c.player->files(core::kSdCard).size(), songs_before);
    EXPECT_TRUE(c.player->find(core::kInternalMemory, 40).has_value());
    EXPECT_EQ(rewrites(), 2u);

    c.player->clear_trace();
    c.ok("open_device");
    EXPECT_EQ(rewrites(), 0u);
}

// The check's listing is the page's first: the song lists asked for after the open are those the
// player gives, read once.
TEST_F(OpenChecksPlaylists, ItsListingServesTheSongListsAfterTheOpen)
{
    c.ok("open_device");
    c.player->clear_trace();
    std::array<std::string, 2> shown;
    for (core::MemUnit const unit : {0, 1})
        shown[unit] = c.ok_text("list_songs", fmt::format(R"({{"memUnit": {}}})", unit));
    EXPECT_FALSE(c.touched_player());

    c.now += std::chrono::seconds(20);
    for (core::MemUnit const unit : {0, 1})
        EXPECT_EQ(c.ok_text("list_songs", fmt::format(R"({{"memUnit": {}}})", unit)), shown[unit]);
    EXPECT_TRUE(c.touched_player());
}

// A unit that cannot be judged keeps what names it: an absent card's songs, or a unit whose
// listing fails, which the open logs and answers connected all the same.
TEST_F(OpenChecksPlaylists, KeepsEntriesOfAUnitItCouldNotList)
{
    c.player->set_total(core::kSdCard, 0);
    c.ok("open_device");
    auto expected_internal = card_songs({1, 5}, 0);
    expected_internal.push_back(naming(40, 0, 0));
    EXPECT_EQ(held(core::kInternalMemory, kInternal), expected_internal);
    c.ok("close_device");

    c.player->set_total(core::kSdCard, sim::kDefaultTotal);
    // the first slot read of the open is the internal memory's
    c.player->script_status(core::kRioFileI, {0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(c.ok("open_device")["connected"], true);
    EXPECT_EQ(held(core::kInternalMemory, kInternal), expected_internal);
    EXPECT_EQ(held(core::kSdCard, kOnCard), card_songs({5, 6}, 1));
    EXPECT_EQ(c.ok("is_connected"), true);
}

}   // namespace
}   // namespace sablo::commands
