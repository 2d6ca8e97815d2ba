#include <memory>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/test/leaving_player.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;
using test::PlayerCommands;

constexpr std::string_view kRoadChanged = "播放器上的这个歌单已变更（内置存储，编号 3）";

// Songs "A" (#1) and "B" (#2), the playlist "Road" (#3, titled "路 Road") naming #1, and "Also" (#4), a song
// whose content reads as a playlist naming #1; songs "C1" to "C4" on the SD card. The page's listings of both
// units and of the playlists are kept as they answered.
struct Library {
    std::unique_ptr<PlayerCommands> c = std::make_unique<PlayerCommands>();
    ordered_json songs;
    ordered_json playlists;

    Library()
    {
        c->player->set_total(1, sim::kDefaultTotal);
        c->player->seed(0, test::song(1, 1, "A"));
        c->player->seed(0, test::song(2, 2, "B"));
        auto road = test::playlist(3, 3, "Road", {{core::rio_num_of(1, 0), {0, 0, 0}}});
        road.title = "路 Road";
        c->player->seed(0, road);
        auto also = test::song(4, 4, "Also", 0);
        std::vector<core::PlaylistEntry> const one{{core::rio_num_of(1, 0), {0, 0, 0}}};
        also.content = core::serialize_fidl(one);
        c->player->seed(0, also);
        for (std::uint16_t n = 1; n <= 4; ++n)
            c->player->seed(1, test::song(n, n, fmt::format("C{}", n)));
        c->open();
        songs = c->ok("list_songs", R"({"memUnit": 0})");
        for (auto const& song : c->ok("list_songs", R"({"memUnit": 1})"))
            songs.push_back(song);
        playlists = c->ok("list_playlists", R"({"memUnit": 0})");
    }

    // The listed song numbered `file_no` on `mem_unit`, as an item of `songs`.
    ordered_json item(std::uint32_t file_no, core::MemUnit mem_unit) const
    {
        for (auto const& song : songs)
            if (song["file_no"] == file_no && song["mem_unit"] == mem_unit)
                return {{"fileNo", file_no},
                        {"memUnit", mem_unit},
                        {"name", song["name"]},
                        {"title", song["title"]},
                        {"size", song["size"]}};
        ADD_FAILURE() << "no listed song #" << file_no;
        return {};
    }

    // Every form of the add to #3 of the listed song #2: one song, or a batch of it.
    std::vector<std::string> adds_of_b() const
    {
        auto const road = ordered_json{{"name", playlists[0]["name"]}};
        auto const b = item(2, 0);
        auto one = ordered_json{{"songFileNo", 2},
                                {"songMemUnit", 0},
                                {"playlistFileNo", 3},
                                {"playlistMemUnit", 0},
                                {"listed", {{"name", b["name"]}, {"title", b["title"]}, {"size", b["size"]}}},
                                {"listedPlaylist", road}};
        auto batch = ordered_json{
            {"songs", {b}}, {"playlistFileNo", 3}, {"playlistMemUnit", 0}, {"listedPlaylist", road}};
        return {one.dump(), batch.dump()};
    }

    std::vector<core::PlaylistEntry> entries_of(std::uint32_t file_no) const
    {
        auto const stored = c->player->find(0, file_no);
        if (!stored) return {};
        return core::parse_fidl(stored->content);
    }

    std::size_t overwrites() const
    {
        std::size_t count = 0;
        for (auto const& call : c->player->trace())
            if (call.kind == sim::CallKind::ControlIn && call.setup.request == core::kOpRioOvwrt) ++count;
        return count;
    }
};

// How the number the page listed for "Road" came to hold something else, through the share or the
// player's own numbering.
struct Replacement {
    std::string_view name;
    void (*apply)(PlayerCommands&);
};

Replacement const kReplacements[] = {
    {"AnotherPlaylistTookTheNumber",
     [](PlayerCommands& c) {
         c.ok("delete_song", R"({"fileNo": 3, "memUnit": 0})");
         c.player->seed(0, test::playlist(3, 3, "Other"));
     }},
    {"ASongTookTheNumber",
     [](PlayerCommands& c) {
         c.ok("delete_song", R"({"fileNo": 3, "memUnit": 0})");
         auto song = test::song(3, 3, "Road");
         song.name = "Road";
         c.player->seed(0, song);
     }},
    {"TheNumberHoldsNothing",
     [](PlayerCommands& c) { c.ok("delete_song", R"({"fileNo": 3, "memUnit": 0})"); }},
};

// An add to a playlist the page listed whose number now holds another file, or none, changes nothing
// and says the playlist changed: the one-song form by failing, the batch by each song's outcome.
TEST(PlaylistAdd, APlaylistReplacedSinceTheListingIsLeftAlone)
{
    for (auto const& replacement : kReplacements) {
        for (std::size_t form = 0; form < 2; ++form) {
            Library library;
            auto& c = *library.c;
            auto const args = library.adds_of_b()[form];
            SCOPED_TRACE(fmt::format("{} after {}", args, replacement.name));
            replacement.apply(c);
            auto const before = c.player->files(0);
            if (form == 0) {
                EXPECT_EQ(c.err("add_song_to_playlist", args), kRoadChanged);
            } else {
                auto const answer = c.ok("add_song_to_playlist", args);
                ASSERT_EQ(answer.size(), 1u);
                EXPECT_EQ(answer[0]["success"], false);
                EXPECT_EQ(answer[0]["error"], kRoadChanged);
            }
            EXPECT_EQ(c.player->files(0), before);
        }
    }
    // still the listed playlist: the song goes in, by either form
    for (std::size_t form = 0; form < 2; ++form) {
        Library library;
        library.c->ok("add_song_to_playlist", library.adds_of_b()[form]);
        EXPECT_EQ(library.entries_of(3).size(), 2u);
        EXPECT_EQ(library.entries_of(3).back().rio_num, core::rio_num_of(2, 0));
    }
}

// A number that holds the other type of file than the command works on is refused before anything
// is written, also when the command names no listing to check it against.
TEST(PlaylistAdd, ARecordOfTheOtherTypeIsRefused)
{
    struct Case {
        std::string_view command;
        std::string_view args;
        std::string_view error;
    };
    Case const cases[] = {
        // "Also" reads as a playlist, and would come out as one
        {"add_song_to_playlist",
         R"({"songFileNo": 2, "songMemUnit": 0, "playlistFileNo": 4, "playlistMemUnit": 0})",
         "内置存储上编号 4 的文件不是歌单"},
        {"add_song_to_playlist",
         R"({"songs": [[2, 0, "D:\\B.mp3", "B", 1000]], "playlistFileNo": 4, "playlistMemUnit": 0})",
         "内置存储上编号 4 的文件不是歌单"},
        {"add_song_to_playlist",
         R"({"songFileNo": 3, "songMemUnit": 0, "playlistFileNo": 3, "playlistMemUnit": 0})",
         "device error: download_file: file 3 not found on memUnit 0 (slot iteration hit empty slot)"},
        {"rename_song", R"({"fileNo": 3, "memUnit": 0, "newTitle": "New"})",
         "内置存储上编号 3 的文件不是歌曲"},
        {"repair_song_encoding", R"({"fileNo": 3, "memUnit": 0})", "内置存储上编号 3 的文件不是歌曲"},
        {"batch_slug_songs", R"j({"items": [[3, 0, "路 Road"]]})j", "内置存储上编号 3 的文件不是歌曲"},
        {"repair_selected_encoding", R"j({"items": [{"fileNo": 3, "memUnit": 0, "title": "路 Road"}]})j",
         "内置存储上编号 3 的文件不是歌曲"},
        {"repair_playlist_encoding", R"({"playlistFileNo": 4, "playlistMemUnit": 0})",
         "内置存储上编号 4 的文件不是歌单"},
        {"list_playlist_songs", R"({"playlistFileNo": 4, "memUnit": 0})", "内置存储上编号 4 的文件不是歌单"},
    };
    for (auto const& [command, args, error] : cases) {
        Library library;
        auto& c = *library.c;
        SCOPED_TRACE(fmt::format("{} {}", command, args));
        auto const before = c.player->files(0);
        auto const reply = c.call(std::string(command), std::string(args));
        if (reply.ok) {
            // a batch answers each item
            auto const answer = ordered_json::parse(reply.value);
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(answer[0]["success"], false);
            EXPECT_EQ(answer[0]["error"], error);
        } else {
            EXPECT_EQ(reply.value, error);
        }
        EXPECT_EQ(c.player->files(0), before);
    }
}

// The page's selection goes in through one read of the units and one rewrite of the playlist: each
// song as listed is appended in the order given, one named twice once, one changed since the
// listing is left out with why, and the page hears where the batch is.
TEST(PlaylistAdd, ABatchAppendsItsSongsInOneRewrite)
{
    Library library;
    auto& c = *library.c;
    auto songs = ordered_json::array({library.item(2, 0), library.item(3, 1), library.item(1, 1),
                                      library.item(4, 1), library.item(3, 1), library.item(1, 0)});
    // #4 of the card is another song by now
    c.ok("delete_song", R"({"fileNo": 4, "memUnit": 1})");
    c.player->seed(1, test::song(4, 4, "Someone else"));
    c.player->clear_trace();
    c.recorder.clear();
    int holds = 0;
    c.context.state.device->set_lock_hook([&holds]() -> asio::awaitable<void> {
        ++holds;
        co_return;
    });
    auto const answer = c.ok("add_song_to_playlist", ordered_json{{"songs", songs},
                                                                  {"playlistFileNo", 3},
                                                                  {"playlistMemUnit", 0},
                                                                  {"listedPlaylist", {{"name", "Road"}}}}
                                                         .dump());
    c.context.state.device->set_lock_hook({});

    ASSERT_EQ(answer.size(), 6u);
    for (std::size_t i = 0; i < answer.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answer[i]["file_no"], songs[i]["fileNo"]);
        EXPECT_EQ(answer[i]["mem_unit"], songs[i]["memUnit"]);
        EXPECT_EQ(answer[i]["success"], i != 3) << answer[i]["error"];
        EXPECT_EQ(answer[i]["error"], i == 3 ? "播放器上的这首歌曲已变更（SD 卡，编号 4）" : "");
    }
    std::vector<std::uint32_t> numbers;
    for (auto const& entry : library.entries_of(3))
        numbers.push_back(entry.rio_num);
    EXPECT_THAT(numbers, ::testing::ElementsAre(core::rio_num_of(1, 0), core::rio_num_of(2, 0), 3u, 1u,
                                                core::rio_num_of(1, 0)));
    EXPECT_EQ(library.overwrites(), 1u);
    EXPECT_EQ(holds, 1);
    EXPECT_THAT(test::event_lines(c.recorder),
                ::testing::ElementsAre(R"(playlist-add-progress {"current":0,"total":6})",
                                       R"(playlist-add-progress {"current":6,"total":6})"));
    EXPECT_EQ(c.ok("list_playlist_songs", R"({"playlistFileNo": 3, "memUnit": 0})").size(), 5u);
}

// A player pulled out while the batch reads the units ends it at once: every song is told the
// player is gone, without the retries of each request left.
TEST(PlaylistAdd, APlayerPulledOutEndsTheBatchAtOnce)
{
    Library library;
    auto& c = *library.c;
    auto const songs = ordered_json::array({library.item(1, 0), library.item(2, 0), library.item(1, 1)});
    std::size_t calls_after_leaving = 0;
    c.context.state.device->try_lock()->replace(
        std::make_unique<test::LeavingPlayer>(c.player, core::kRioFileI, 3, calls_after_leaving));
    auto const before = c.player->files(0);
    auto const answer =
        c.ok("add_song_to_playlist",
             ordered_json{{"songs", songs}, {"playlistFileNo", 3}, {"playlistMemUnit", 0}}.dump());

    ASSERT_EQ(answer.size(), 3u);
    for (auto const& outcome : answer) {
        EXPECT_EQ(outcome["success"], false);
        EXPECT_EQ(outcome["error"], "设备未连接");
    }
    EXPECT_EQ(c.player->files(0), before);
    EXPECT_LE(calls_after_leaving, 1u);
    EXPECT_EQ(test::event_lines(c.recorder).back(), R"(playlist-add-progress {"current":3,"total":3})");
}

// Pulled out once the playlist's rewrite is asked for, the player may hold it or not: no song reads
// as not tried or as failed, each is unknown. Rows: the link breaks as the request goes out, and
// once the player has committed the rewrite but before the host heard back.
TEST(PlaylistAdd, APlayerPulledOutAtTheRewriteLeavesEverySongUnknown)
{
    struct Case {
        std::size_t reaching;
        std::size_t entries_after;   // what the playlist then holds
    };
    for (auto const& [reaching, entries_after] : {Case{0, 1}, Case{test::LeavingPlayer::kAtTheCommit, 3}}) {
        SCOPED_TRACE(reaching);
        Library library;
        auto& c = *library.c;
        auto const songs = ordered_json::array({library.item(1, 0), library.item(2, 0)});
        std::size_t calls_after_leaving = 0;
        c.context.state.device->try_lock()->replace(std::make_unique<test::LeavingPlayer>(
            c.player, core::kOpRioOvwrt, 0, calls_after_leaving, reaching));
        auto const answer =
            c.ok("add_song_to_playlist",
                 ordered_json{{"songs", songs}, {"playlistFileNo", 3}, {"playlistMemUnit", 0}}.dump());

        ASSERT_EQ(answer.size(), 2u);
        for (auto const& outcome : answer) {
            EXPECT_EQ(outcome["success"], false);
            EXPECT_EQ(outcome["error"], "设备已断开，结果未知");
            EXPECT_EQ(outcome.value("result", ""), "unknown");
        }
        auto const playlist = c.player->find(0, 3);
        ASSERT_TRUE(playlist.has_value());
        EXPECT_EQ(core::parse_fidl(playlist->content).size(), entries_after);
    }
}

}   // namespace
}   // namespace sablo::commands
