#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/test/leaving_player.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;
using test::PlayerCommands;

constexpr std::uint32_t kPlaylistA = 20;
constexpr std::uint32_t kPlaylistB = 21;
constexpr auto kAtTheCommit = test::LeavingPlayer::kAtTheCommit;
constexpr std::string_view kKept = "已从歌单移除，但删除歌曲失败: 设备未连接";

// Songs 1 to 6 on the SD card; playlist A names 1, 2 and 5, playlist B names 3 and 4, and the
// batch deletes 1, 2, 3, 4 and 6.
class DeletePlayerLost : public ::testing::Test {
protected:
    DeletePlayerLost()
    {
        c.player->set_total(1, sim::kDefaultTotal);
        for (std::uint16_t n = 1; n <= 6; ++n)
            c.player->seed(1, test::song(n, n, fmt::format("Live {}", n)));
        c.player->seed(1, test::playlist(7, kPlaylistA, "A", entries({1, 2, 5})));
        c.player->seed(1, test::playlist(8, kPlaylistB, "B", entries({3, 4})));
        c.open();
    }

    static std::vector<core::PlaylistEntry> entries(std::vector<std::uint32_t> const& songs)
    {
        std::vector<core::PlaylistEntry> list;
        list.reserve(songs.size());
        for (auto const n : songs)
            list.push_back(*core::entry_naming({n, 1}, 1));
        return list;
    }

    std::string songs(std::vector<std::uint32_t> const& chosen)
    {
        auto items = ordered_json::array();
        for (auto const& song : c.ok("list_songs", R"({"memUnit": 1})")) {
            auto const file_no = song["file_no"].get<std::uint32_t>();
            if (std::find(chosen.begin(), chosen.end(), file_no) == chosen.end()) continue;
            items.push_back({{"fileNo", file_no},
                             {"memUnit", 1},
                             {"name", song["name"]},
                             {"title", song["title"]},
                             {"size", song["size"]}});
        }
        return ordered_json{{"songs", items}}.dump();
    }

    // The same player, its link breaking at a set point.
    void leave_at(std::uint8_t request, std::size_t sends, std::size_t reaching)
    {
        auto device = c.context.state.device->try_lock();
        auto leaving =
            std::make_unique<test::LeavingPlayer>(c.player, request, sends, calls_after_leaving, reaching);
        leaving->set_serial(device->transport().serial());
        device->replace(std::move(leaving));
    }

    // What the player holds in the playlist, as entries.
    std::vector<core::PlaylistEntry> held(std::uint32_t playlist) const
    {
        return core::parse_fidl(c.player->find(1, playlist)->content);
    }

    PlayerCommands c;
    std::size_t calls_after_leaving = 0;
};

struct CutPoint {
    char const* name;
    std::uint8_t request;
    std::size_t sends;
    std::size_t reaching;
    // the results of songs 1, 2, 3, 4 and 6, and which of them the player still holds
    std::array<char const*, 5> results;
    std::array<bool, 5> still_there;
    bool b_rewritten;
};

class DeleteCutShort : public DeletePlayerLost, public ::testing::WithParamInterface<CutPoint> {};

// A song whose entries went and that stayed says so apart from the songs never touched, and the
// songs of a playlist whose rewrite was on the wire are unknown. No entry comes back.
TEST_P(DeleteCutShort, TellsWhatItDidToThePlaylists)
{
    auto const args = songs({1, 2, 3, 4, 6});
    leave_at(GetParam().request, GetParam().sends, GetParam().reaching);
    auto const outcomes = c.ok("delete_song", args);

    constexpr std::array<std::uint32_t, 5> kFileNos = {1, 2, 3, 4, 6};
    ASSERT_EQ(outcomes.size(), kFileNos.size());
    for (std::size_t i = 0; i < kFileNos.size(); ++i) {
        SCOPED_TRACE(kFileNos[i]);
        std::string_view const result = GetParam().results[i];
        EXPECT_EQ(outcomes[i]["result"], result) << outcomes[i].dump();
        EXPECT_EQ(outcomes[i]["error"], result == "changed"     ? ""
                                        : result == "unknown"   ? "设备已断开，结果未知"
                                        : result == "not_tried" ? "设备未连接"
                                                                : kKept);
        EXPECT_EQ(c.player->find(1, kFileNos[i]).has_value(), GetParam().still_there[i]);
    }
    EXPECT_EQ(held(kPlaylistA), entries({5}));
    EXPECT_EQ(held(kPlaylistB), GetParam().b_rewritten ? entries({}) : entries({3, 4}));
    EXPECT_LE(calls_after_leaving, 3u);
}

INSTANTIATE_TEST_SUITE_P(PulledOut, DeleteCutShort,
                         ::testing::Values(CutPoint{"AsTheSecondPlaylistIsSent",
                                                    core::kOpRioOvwrt,
                                                    1,
                                                    0,
                                                    {"failed", "failed", "unknown", "unknown", "not_tried"},
                                                    {true, true, true, true, true},
                                                    false},
                                           CutPoint{"AsTheSecondPlaylistIsCommitted",
                                                    core::kOpRioOvwrt,
                                                    1,
                                                    kAtTheCommit,
                                                    {"failed", "failed", "unknown", "unknown", "not_tried"},
                                                    {true, true, true, true, true},
                                                    true},
                                           CutPoint{"AsTheSecondSongIsDeleted",
                                                    core::kOpRioDel,
                                                    1,
                                                    0,
                                                    {"changed", "failed", "failed", "failed", "not_tried"},
                                                    {false, true, true, true, true},
                                                    true}),
                         [](auto const& test) { return std::string(test.param.name); });

// The one song's rewrite reached the player before it left: its entries may be gone, so the
// answer does not say the playlists were left as they were.
TEST_F(DeletePlayerLost, ASingleDeleteWhoseRewriteWasOnTheWireIsUnknown)
{
    leave_at(core::kOpRioOvwrt, 0, kAtTheCommit);
    EXPECT_EQ(c.err("delete_song", R"({"fileNo": 3, "memUnit": 1})"), "设备已断开，结果未知");
    EXPECT_TRUE(c.player->find(1, 3).has_value());
    EXPECT_EQ(held(kPlaylistB), entries({4}));
}

// A full card: the songs go first and the playlists follow, and the player is pulled out as the
// first of them is rewritten. The songs that went read as deleted, saying their entries remain;
// plugged in again, the player is opened with no entry naming a number they freed, so a song
// stored later under one joins no playlist. With the same delete answered in full, nothing is
// cleaned that needed none.
TEST_F(DeletePlayerLost, AFullCardCutAsItsPlaylistsFollowCleansThemAtTheNextOpen)
{
    c.player->set_total(1, c.player->used(1));
    auto const args = songs({1, 2, 3, 4, 6});
    leave_at(core::kOpRioOvwrt, 0, 0);
    auto const outcomes = c.ok("delete_song", args);

    constexpr std::array<std::uint32_t, 5> kFileNos = {1, 2, 3, 4, 6};
    ASSERT_EQ(outcomes.size(), kFileNos.size());
    for (std::size_t i = 0; i < kFileNos.size(); ++i) {
        SCOPED_TRACE(kFileNos[i]);
        EXPECT_FALSE(c.player->find(1, kFileNos[i]).has_value());
        EXPECT_EQ(outcomes[i]["result"], "changed") << outcomes[i].dump();
        EXPECT_EQ(outcomes[i]["success"], true);
        if (kFileNos[i] == 6)
            EXPECT_EQ(outcomes[i]["error"], "");
        else
            EXPECT_THAT(outcomes[i]["error"].get<std::string>(),
                        ::testing::StartsWith("歌曲已删除，但歌单未能更新"));
    }
    EXPECT_EQ(held(kPlaylistA), entries({1, 2, 5}));

    c.bus.unplug_all();
    c.bus.plug(sim::rio_listing(), c.player);
    c.ok("open_device");
    EXPECT_EQ(held(kPlaylistA), entries({5}));
    EXPECT_EQ(held(kPlaylistB), entries({}));
    // the next song takes a freed number and joins no playlist
    c.player->seed(1, test::song(20, 1, "Later"));
    EXPECT_EQ(
        c.ok("list_playlist_songs", fmt::format(R"({{"playlistFileNo": {}, "memUnit": 1}})", kPlaylistA))
            .size(),
        1u);
    c.player->clear_trace();
    c.ok("open_device");
    auto const trace = c.player->trace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](auto const& call) { return call.setup.request == core::kOpRioOvwrt; }),
              0);
}

// A song whose delete was on the wire as the player left, on a full card, may still be there: plugged
// in again and found as it was, its entries stay.
TEST_F(DeletePlayerLost, AFullCardKeepsTheEntriesOfASongFoundStillThere)
{
    c.player->set_total(1, c.player->used(1));
    auto const args = songs({1, 2});
    leave_at(core::kOpRioDel, 1, 0);
    auto const outcomes = c.ok("delete_song", args);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0]["result"], "changed");
    ASSERT_TRUE(c.player->find(1, 2).has_value());

    c.bus.unplug_all();
    c.bus.plug(sim::rio_listing(), c.player);
    c.ok("open_device");
    EXPECT_EQ(held(kPlaylistA), entries({2, 5}));
}

}   // namespace
}   // namespace sablo::commands
