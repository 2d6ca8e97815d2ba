#include <chrono>
#include <memory>
#include <set>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/test/hooked_link.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;
using test::PlayerCommands;

constexpr std::size_t kSongs = 8;
constexpr std::size_t kDone = 3;   // the songs done before the quit; the one under way makes four
constexpr std::uint32_t kPlaylist = 20;

// Puts the simulated player behind a link on which the application asks to quit as the host sends
// the control request `request` for the time after `sends`: the call goes on, as the item under way
// does. `held_at_quit`, when given, tells whether a command held the exit back as the quit came.
void quit_during(PlayerCommands& c, std::uint8_t request, std::size_t sends, bool* held_at_quit = nullptr)
{
    auto& gate = *c.context.state.exit_gate;
    auto quit = [&gate, request, sends_left = sends, held_at_quit](core::ControlSetup const& setup) mutable {
        if (setup.request != request || gate.stop_requested()) return;
        if (sends_left > 0) {
            --sends_left;
            return;
        }
        gate.request_stop();
        if (held_at_quit != nullptr) *held_at_quit = !gate.wait_until_idle(std::chrono::steady_clock::now());
    };
    c.context.state.device->try_lock()->replace(
        std::make_unique<test::HookedLink>(c.player, std::move(quit)));
}

// Eight songs on an SD card that keeps a record's old title on a rewrite, so each song changed is
// stored again under a new number and its old copy freed; the playlist "Mix" names all eight.
class BatchQuit : public ::testing::Test {
protected:
    BatchQuit()
    {
        c.player->set_total(1, sim::kDefaultTotal);
        sim::Modes modes;
        modes.overwrite_ignores_title[1] = true;
        c.player->set_modes(modes);
        std::vector<core::PlaylistEntry> entries;
        for (std::uint16_t n = 1; n <= kSongs; ++n) {
            auto file = test::song(n, n, title(n));
            // written by other software in GBK: a repair stores the title in UTF-8
            file.bits = 0x111;
            auto const rest = fmt::format(" {} [MV]", n);
            file.title_raw = std::vector<std::uint8_t>{0xB8, 0xE8};   // 歌
            file.title_raw->insert(file.title_raw->end(), rest.begin(), rest.end());
            c.player->seed(1, file);
            entries.push_back(*core::entry_naming({n, 1}, 1));
        }
        c.player->seed(1, test::playlist(kSongs + 1, kPlaylist, "Mix", entries));
        c.open();
    }

    static std::string title(std::uint32_t n) { return fmt::format("歌 {} [MV]", n); }

    std::string items() const
    {
        auto list = ordered_json::array();
        for (std::uint32_t n = 1; n <= kSongs; ++n)
            list.push_back({{"fileNo", n}, {"memUnit", 1}, {"title", title(n)}});
        return list.dump();
    }

    void quit_at(std::uint8_t request, std::size_t sends) { quit_during(c, request, sends); }

    // The titles of the card's songs, and of the songs "Mix" names, in order.
    std::vector<std::string> song_titles() const
    {
        std::vector<std::string> titles;
        for (auto const& song : c.ok("list_songs", R"({"memUnit": 1})"))
            titles.push_back(song["title"]);
        return titles;
    }
    ordered_json mix_songs() const
    {
        return c.ok("list_playlist_songs",
                    fmt::format(R"({{"playlistFileNo": {}, "memUnit": 1}})", kPlaylist));
    }
    std::vector<std::string> mix_titles() const
    {
        std::vector<std::string> titles;
        for (auto const& song : mix_songs())
            titles.push_back(song["title"]);
        return titles;
    }

    mutable PlayerCommands c;
};

struct TitleBatch {
    char const* command;
    char const* args;   // {} stands for the items
    // The card keeps a title: a write that changes its bytes stores a new copy, a repair of GBK too.
    bool new_copies;
    // overwrites each song takes: its own, its putting back, and with a new copy "Mix" naming it
    std::size_t overwrites;
};

class TitleBatchQuit : public BatchQuit, public ::testing::WithParamInterface<TitleBatch> {};

// Asked to quit while a song is being rewritten, the batch completes that song, its old copy
// freed, and tries no other: no song is on the card twice, "Mix" names the new copies, and the
// answer says which songs were not tried.
TEST_P(TitleBatchQuit, EndsAtTheNextSongWithNoSongTwice)
{
    quit_at(core::kOpRioOvwrt, kDone * GetParam().overwrites);
    auto const outcomes = c.ok(GetParam().command, fmt::format(fmt::runtime(GetParam().args), items()));

    ASSERT_EQ(outcomes.size(), kSongs);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kSongs; ++i) {
        SCOPED_TRACE(i);
        if (i <= kDone) {
            EXPECT_EQ(outcomes[i]["success"], true);
            EXPECT_EQ(outcomes[i]["error"], "");
            EXPECT_EQ(outcomes[i]["result"], "changed");
        } else {
            EXPECT_EQ(outcomes[i]["success"], false);
            EXPECT_EQ(outcomes[i]["error"], core::kQuitNotTried);
            EXPECT_EQ(outcomes[i]["result"], "not_tried");
        }
        expected.push_back(i <= kDone ? outcomes[i]["new_title"].get<std::string>() : title(i + 1));
    }
    EXPECT_THAT(song_titles(), ::testing::UnorderedElementsAreArray(expected));
    EXPECT_EQ(c.player->files(1).size(), kSongs + 1);   // the songs and "Mix"
    auto const mix = mix_songs();
    ASSERT_EQ(mix.size(), kSongs);
    for (std::size_t i = 0; i < kSongs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mix[i]["title"], expected[i]);
        // the songs done are new copies under new numbers, the rest the songs as they were
        EXPECT_EQ(mix[i]["file_no"] != i + 1, GetParam().new_copies && i <= kDone);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, TitleBatchQuit,
    ::testing::Values(TitleBatch{"batch_strip_songs", R"({{"items": {}, "customWords": []}})", true, 3},
                      TitleBatch{"batch_slug_songs", R"({{"items": {}}})", true, 3},
                      TitleBatch{"repair_selected_encoding", R"({{"items": {}}})", true, 3}),
    [](auto const& test) { return std::string(test.param.command); });

// Asked to quit once the first song is done, the batch answers for a song listed again as it
// answered its first listing, as it does when not asked to quit: that song is changed, not untried.
TEST_P(TitleBatchQuit, ASongListedAgainAfterTheQuitAnswersAsItsFirstListing)
{
    quit_at(core::kOpRioOvwrt, 1);
    auto list = ordered_json::array();
    for (std::uint32_t const n : {1U, 2U, 1U})
        list.push_back({{"fileNo", n}, {"memUnit", 1}, {"title", title(n)}});
    auto const outcomes = c.ok(GetParam().command, fmt::format(fmt::runtime(GetParam().args), list.dump()));

    ASSERT_EQ(outcomes.size(), 3U);
    EXPECT_EQ(outcomes[0]["result"], "changed");
    EXPECT_EQ(outcomes[2]["success"], true) << outcomes[2].dump();
    EXPECT_EQ(outcomes[2]["result"], "unchanged");
    EXPECT_EQ(outcomes[2]["new_title"], outcomes[0]["new_title"]);
}

// The whole-card batches list the songs themselves, then end as the chosen ones do.
TEST_F(BatchQuit, AWholeCardBatchEndsAtTheNextSong)
{
    // each song's overwrite, its putting back and the rewrite of "Mix" naming its new copy
    quit_at(core::kOpRioOvwrt, 3 * kDone);
    auto const outcomes = c.ok("batch_strip_all_songs", R"({"customWords": []})");

    ASSERT_EQ(outcomes.size(), kSongs);
    std::size_t not_tried = 0;
    for (auto const& outcome : outcomes)
        if (outcome["error"] == core::kQuitNotTried) ++not_tried;
    EXPECT_EQ(not_tried, kSongs - kDone - 1);
    EXPECT_EQ(song_titles().size(), kSongs);
    EXPECT_EQ(mix_titles().size(), kSongs);
}

// An upload run ends after the file under way; the files after it are not tried.
TEST_F(BatchQuit, AnUploadBatchSendsTheFileUnderWayAndNoOther)
{
    test::TempDir dir;
    auto paths = ordered_json::array();
    for (std::size_t n = 0; n < kSongs; ++n)
        paths.push_back(
            dir.write(fmt::format("u{}.mp3", n), test::bytes_of(3000, static_cast<std::uint8_t>(n))));
    quit_at(core::kOpRioWrite, kDone);
    auto const outcomes = c.ok("upload_song_batch", ordered_json{{"paths", paths}, {"memUnit", 0}}.dump());

    ASSERT_EQ(outcomes.size(), kSongs);
    for (std::size_t i = 0; i < kSongs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i]["success"], i <= kDone);
        EXPECT_EQ(outcomes[i]["error"], i <= kDone ? "" : core::kQuitNotTried);
        EXPECT_EQ(outcomes[i]["result"], i <= kDone ? "changed" : "not_tried");
    }
    EXPECT_EQ(c.player->files(0).size(), kDone + 1);
}

// A sync run uploads the file under way, with its playlist entry, and no other file.
TEST(SyncRunQuit, UploadsTheFileUnderWayAndNoOther)
{
    test::DataHome home;
    test::TempDir music;
    PlayerCommands c;
    c.player->seed(0, test::playlist(1, 1, "Road"));
    c.open();
    for (std::size_t n = 0; n < kSongs; ++n)
        music.write(fmt::format("s{}.mp3", n), test::bytes_of(3000, static_cast<std::uint8_t>(n)));
    c.ok("add_sync_rule",
         ordered_json{{"localPath", music.path.string()}, {"memUnit", 0}, {"playlistFileNo", 1}}.dump());
    auto const rule = c.ok("list_sync_rules").back()["id"].get<std::string>();
    // as the first file is sent: its playlist entry is written after it
    quit_during(c, core::kOpRioWrite, 0);
    auto const answer = c.ok("run_sync", ordered_json{{"ruleId", rule}}.dump());

    EXPECT_EQ(answer["added"].size(), 1U);
    EXPECT_EQ(answer["not_tried"].size(), kSongs - 1);
    EXPECT_TRUE(answer["errors"].empty());
    EXPECT_TRUE(c.ok("list_sync_rules").back()["last_sync_at"].is_null()) << "a run cut short is no sync";
    EXPECT_EQ(c.ok("list_playlist_songs", R"({"playlistFileNo": 1, "memUnit": 0})").size(), 1U);
    EXPECT_EQ(c.ok("list_songs", R"({"memUnit": 0})").size(), 1U);
}

class BatchQuitListed : public BatchQuit {
protected:
    std::string listed_json() const
    {
        auto listed = ordered_json::array();
        for (auto const& song : c.ok("list_songs", R"({"memUnit": 1})"))
            listed.push_back({{"fileNo", song["file_no"]},
                              {"memUnit", 1},
                              {"name", song["name"]},
                              {"title", song["title"]},
                              {"size", song["size"]}});
        return listed.dump();
    }
};

// A batch that starts once the application is quitting touches nothing and says so for every song.
TEST_F(BatchQuitListed, ADeleteOrPlaylistAddAfterTheQuitTouchesNothing)
{
    auto const listed = listed_json();
    c.context.state.exit_gate->request_stop();
    for (auto const& [command, args] :
         {std::pair{"add_song_to_playlist",
                    fmt::format(R"({{"songs": {}, "playlistFileNo": {}, "playlistMemUnit": 1}})", listed,
                                kPlaylist)},
          std::pair{"delete_song", fmt::format(R"({{"songs": {}}})", listed)}}) {
        SCOPED_TRACE(command);
        c.player->clear_trace();
        auto const outcomes = c.ok(command, args);
        ASSERT_EQ(outcomes.size(), kSongs);
        for (auto const& outcome : outcomes) {
            EXPECT_EQ(outcome["error"], core::kQuitNotTried);
            EXPECT_EQ(outcome["result"], "not_tried");
        }
        EXPECT_FALSE(c.touched_player());
    }
    EXPECT_EQ(mix_titles().size(), kSongs);
}

// A batch delete rewrites the playlists before its first delete: asked to quit between its deletes,
// it deletes every song all the same, so no song stays with its entries gone.
TEST_F(BatchQuitListed, ABatchDeleteUnderWayDeletesEverySong)
{
    auto const listed = listed_json();
    quit_at(core::kOpRioDel, 0);
    auto const outcomes = c.ok("delete_song", fmt::format(R"({{"songs": {}}})", listed));

    ASSERT_EQ(outcomes.size(), kSongs);
    for (auto const& outcome : outcomes)
        EXPECT_EQ(outcome["success"], true) << outcome.dump();
    EXPECT_THAT(song_titles(), ::testing::IsEmpty());
    EXPECT_THAT(mix_titles(), ::testing::IsEmpty());
}

struct SingleChange {
    char const* command;
    char const* args;
    std::uint8_t quit_at;   // the request under way when the quit comes
    std::size_t files_after;
};

class SingleChangeQuit : public BatchQuit, public ::testing::WithParamInterface<SingleChange> {};

// A command that changes one song in several steps (a copy stored, then the old one freed; entries
// dropped, then the song) holds the exit back until it ends, and once quitting has begun it is
// refused before it touches the player.
TEST_P(SingleChangeQuit, HoldsTheExitUntilItEndsAndIsRefusedAfterTheQuit)
{
    test::TempDir dir;
    auto const args =
        fmt::format(fmt::runtime(GetParam().args), dir.write("one.mp3", test::bytes_of(3000, 7)));
    bool held = false;
    quit_during(c, GetParam().quit_at, 0, &held);
    c.ok(GetParam().command, args);
    EXPECT_TRUE(held);
    EXPECT_TRUE(c.context.state.exit_gate->wait_until_idle(std::chrono::steady_clock::now()));
    // the old copy of a song stored again is freed, so no title is on the card twice
    auto const titles = song_titles();
    EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), titles.size());
    EXPECT_EQ(c.player->files(1).size(), GetParam().files_after);

    c.player->clear_trace();
    EXPECT_EQ(c.err(GetParam().command, args), core::kQuitNotTried);
    EXPECT_FALSE(c.touched_player());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SingleChangeQuit,
    ::testing::Values(
        SingleChange{"rename_song", R"({{"fileNo": 1, "memUnit": 1, "newTitle": "新"}})", core::kOpRioOvwrt,
                     kSongs + 1},
        SingleChange{"repair_song_encoding", R"({{"fileNo": 2, "memUnit": 1}})", core::kOpRioOvwrt,
                     kSongs + 1},
        SingleChange{"repair_playlist_encoding", R"({{"playlistFileNo": 20, "playlistMemUnit": 1}})",
                     core::kOpRioOvwrt, kSongs + 1},
        SingleChange{"delete_song", R"({{"fileNo": 3, "memUnit": 1}})", core::kOpRioDel, kSongs},
        SingleChange{"upload_song", R"({{"path": "{}", "memUnit": 1}})", core::kOpRioWrite, kSongs + 2}),
    [](auto const& test) { return std::string(test.param.command); });

}   // namespace
}   // namespace sablo::commands
