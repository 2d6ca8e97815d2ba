// A run the player leaves part way: what it did, what was under way and what never had its turn are
// told apart, the rule does not read as synced, and the next run leaves every song it counts as
// synced in the rule's playlist.
#include <algorithm>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/commands/sync/rules_file.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/test/leaving_player.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;
using ::testing::IsEmpty;

constexpr std::uint32_t kPlaylist = 30;
constexpr std::size_t kDeletes = 3;
constexpr std::size_t kUploads = 5;

struct CutPoint {
    char const* name;
    std::uint8_t request;
    std::size_t sends;      // the requests of that kind sent before the player goes
    std::size_t reaching;   // see LeavingPlayer
    std::size_t deleted;
    std::size_t added;
    std::size_t unknown;
};

class SyncRunCut : public ::testing::TestWithParam<CutPoint> {
protected:
    void SetUp() override
    {
        for (std::uint16_t n = 1; n <= kDeletes; ++n)
            c.player->seed(0, test::song(n, n, fmt::format("gone{}", n)));
        // on the unit before the rule was made, and in no playlist
        c.player->seed(0, test::song(10, 10, "kept"));
        c.player->seed(0, test::playlist(11, kPlaylist, "Road"));
        c.open();
        music.write("kept.mp3", test::bytes_of(1000));
        for (std::size_t n = 0; n < kUploads; ++n)
            music.write(fmt::format("new{}.mp3", n), test::bytes_of(3000, static_cast<std::uint8_t>(n)));
        c.ok("add_sync_rule",
             ordered_json{{"localPath", music.path.string()}, {"memUnit", 0}, {"playlistFileNo", kPlaylist}}
                 .dump());
        rule = c.ok("list_sync_rules").back()["id"].get<std::string>();
    }

    ordered_json run() { return c.ok("run_sync", ordered_json{{"ruleId", rule}}.dump()); }
    ordered_json last_sync_at() { return c.ok("list_sync_rules").back()["last_sync_at"]; }

    // The names of the unit's songs, and of those the rule's playlist names.
    std::vector<std::string> songs() { return names(c.ok("list_songs", R"({"memUnit": 0})")); }
    std::vector<std::string> in_playlist()
    {
        return names(
            c.ok("list_playlist_songs", ordered_json{{"playlistFileNo", kPlaylist}, {"memUnit", 0}}.dump()));
    }
    static std::vector<std::string> names(ordered_json const& list)
    {
        std::vector<std::string> found;
        for (auto const& item : list)
            found.push_back(item["name"].get<std::string>());
        std::sort(found.begin(), found.end());
        return found;
    }

    test::DataHome home;
    test::TempDir music;
    test::PlayerCommands c;
    std::string rule;
    std::size_t calls_after_leaving = 0;
};

TEST_P(SyncRunCut, TellsWhatItDidApartFromWhatItCouldNotAndIsNotASync)
{
    auto const& cut = GetParam();
    c.context.state.device->try_lock()->replace(std::make_unique<test::LeavingPlayer>(
        c.player, cut.request, cut.sends, calls_after_leaving, cut.reaching));

    auto const answer = run();

    EXPECT_EQ(answer["deleted"].size(), cut.deleted);
    EXPECT_EQ(answer["added"].size(), cut.added);
    EXPECT_EQ(answer["unknown"].size(), cut.unknown);
    EXPECT_EQ(answer["not_tried"].size(), kDeletes + kUploads - cut.deleted - cut.added - cut.unknown)
        << answer.dump();
    EXPECT_THAT(answer["errors"], IsEmpty()) << "no item the player was asked for failed";
    EXPECT_THAT(answer["skipped"], ::testing::ElementsAre("kept.mp3"));
    EXPECT_TRUE(last_sync_at().is_null()) << "a run cut short is no sync";
    // the item under way gives up after a look or two; no item after it reaches the player
    EXPECT_LE(calls_after_leaving, 3u);

    // plugged in again: the next run finishes the work, and the playlist names every song of the folder
    c.context.state.device->try_lock()->replace(sim::make_transport(c.player));
    auto const again = run();
    EXPECT_THAT(again["errors"], IsEmpty());
    EXPECT_THAT(again["not_tried"], IsEmpty());
    EXPECT_THAT(again["unknown"], IsEmpty());
    std::vector<std::string> folder{"D:\\kept.mp3"};
    for (std::size_t n = 0; n < kUploads; ++n)
        folder.push_back(fmt::format("D:\\new{}.mp3", n));
    EXPECT_EQ(songs(), folder);
    EXPECT_EQ(in_playlist(), folder);
    EXPECT_TRUE(last_sync_at().is_number_unsigned());
}

INSTANTIATE_TEST_SUITE_P(
    Points, SyncRunCut,
    ::testing::Values(
        // the second delete's request never reaches the player
        CutPoint{"InTheDeletes", core::kOpRioDel, 1, 0, 1, 0, 0},
        // the third upload's write request is lost on the way: stored or not, only a listing tells
        CutPoint{"InAnUpload", core::kOpRioWrite, 2, 0, kDeletes, 2, 1},
        CutPoint{"AtAnUploadsCommit", core::kOpRioWrite, 2, test::LeavingPlayer::kAtTheCommit, kDeletes, 2,
                 1},
        // the third song is stored; its playlist entry may have been written or not
        CutPoint{"InAnAppend", core::kOpRioOvwrt, 2, 0, kDeletes, 2, 1}),
    [](auto const& point) { return std::string(point.param.name); });

}   // namespace
}   // namespace sablo::commands
