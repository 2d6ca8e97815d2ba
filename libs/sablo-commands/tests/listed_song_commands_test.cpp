#include <memory>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/audio/audio_thread.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;
using test::PlayerCommands;

constexpr std::string_view kChanged = "播放器上的这首歌曲已变更（内置存储，编号 2）";

// A player holding "Keep" (#1), "卡歌3 (Live)" (#2) and the playlist "Mix" (#3) naming #1, and #2 as
// the page's listing showed it.
struct Listed {
    std::unique_ptr<PlayerCommands> c = std::make_unique<PlayerCommands>();
    ordered_json song;

    Listed()
    {
        c->player->seed(0, test::song(1, 1, "Keep"));
        c->player->seed(0, test::song(2, 2, "卡歌3 (Live)"));
        c->player->seed(0, test::playlist(3, 3, "Mix", {{1, 0}}));
        c->open();
        song = c->ok("list_songs", R"({"memUnit": 0})")[1];
    }

    // {"name", "title", "size"} of #2, as the single-song commands take it.
    std::string view() const
    {
        ordered_json shown;
        shown["name"] = song["name"];
        shown["title"] = song["title"];
        shown["size"] = song["size"];
        return shown.dump();
    }
    // #2 as an item of a batch delete.
    std::string item() const
    {
        return fmt::format(R"({{"fileNo": 2, "memUnit": 0, "name": {}, "title": {}, "size": {}}})",
                           song["name"].dump(), song["title"].dump(), song["size"].dump());
    }
};

// How #2 came to be another song since the page listed it.
struct Change {
    std::string_view name;
    void (*apply)(PlayerCommands&);
    bool title_tells;   // a batch item, which carries only the shown title, sees it too
};

Change const kChanges[] = {
    {"AnotherSongTookTheNumber",
     [](PlayerCommands& c) {
         c.ok("delete_song", R"({"fileNo": 2, "memUnit": 0})");
         c.player->seed(0, test::song(2, 2, "Y"));
     },
     true},
    {"TheNumberHoldsNothing",
     [](PlayerCommands& c) { c.ok("delete_song", R"({"fileNo": 2, "memUnit": 0})"); }, true},
    {"AnotherFileUnderTheSameTitle",
     [](PlayerCommands& c) {
         c.ok("delete_song", R"({"fileNo": 2, "memUnit": 0})");
         auto other = test::song(2, 2, "卡歌3 (Live)", 1500);
         other.name = "D:\\other.mp3";
         c.player->seed(0, other);
     },
     false},
};

struct Command {
    std::string_view name;
    std::string (*args)(Listed const&);
    bool outcomes;     // answers one outcome per song instead of failing
    bool title_only;   // knows the song by its shown title alone
};

Command const kCommands[] = {
    {"delete_song",
     [](Listed const& l) { return fmt::format(R"({{"fileNo": 2, "memUnit": 0, "listed": {}}})", l.view()); },
     false, false},
    {"rename_song",
     [](Listed const& l) {
         return fmt::format(R"({{"fileNo": 2, "memUnit": 0, "newTitle": "New", "listed": {}}})", l.view());
     },
     false, false},
    {"repair_song_encoding",
     [](Listed const& l) { return fmt::format(R"({{"fileNo": 2, "memUnit": 0, "listed": {}}})", l.view()); },
     false, false},
    {"add_song_to_playlist",
     [](Listed const& l) {
         return fmt::format(
             R"({{"songFileNo": 2, "songMemUnit": 0, "playlistFileNo": 3, "playlistMemUnit": 0, "listed": {}}})",
             l.view());
     },
     false, false},
    {"delete_song", [](Listed const& l) { return fmt::format(R"({{"songs": [{}]}})", l.item()); }, true,
     false},
    {"batch_slug_songs",
     [](Listed const&) { return std::string(R"j({"items": [[2, 0, "卡歌3 (Live)"]]})j"); }, true, true},
    {"batch_strip_songs",
     [](Listed const&) { return std::string(R"j({"items": [[2, 0, "卡歌3 (Live)"]], "customWords": []})j"); },
     true, true},
    {"repair_selected_encoding",
     [](Listed const&) {
         return std::string(R"j({"items": [{"fileNo": 2, "memUnit": 0, "title": "卡歌3 (Live)"}]})j");
     },
     true, true},
};

// Every command that changes a song the page picked refuses one that changed under it, and writes
// nothing.
TEST(ListedSong, EveryCommandRefusesASongThatChangedAndWritesNothing)
{
    for (auto const& change : kChanges) {
        for (auto const& command : kCommands) {
            if (command.title_only && !change.title_tells) continue;
            Listed listed;
            auto& c = *listed.c;
            auto const args = command.args(listed);
            SCOPED_TRACE(fmt::format("{} {} after {}", command.name, args, change.name));
            change.apply(c);
            auto const before = c.player->files(0);
            if (command.outcomes) {
                auto const answer = c.ok(std::string(command.name), args);
                ASSERT_EQ(answer.size(), 1u);
                EXPECT_EQ(answer[0]["success"], false);
                EXPECT_EQ(answer[0]["error"], kChanged);
            } else {
                EXPECT_EQ(c.err(std::string(command.name), args), kChanged);
            }
            EXPECT_EQ(c.player->files(0), before);
        }
    }
}

// The song still as listed is changed as asked, by each command, also an untitled one that a batch
// item names by its bare file name. Its title reads right already, so the repair leaves it as it is
// and says it needed no change.
TEST(ListedSong, EveryCommandChangesTheSongStillAsListed)
{
    for (auto const& command : kCommands) {
        Listed listed;
        auto& c = *listed.c;
        auto const args = command.args(listed);
        SCOPED_TRACE(fmt::format("{} {}", command.name, args));
        auto const before = c.player->files(0);
        bool const healthy_repair =
            command.name == "repair_selected_encoding" || command.name == "repair_song_encoding";
        if (command.outcomes) {
            auto const answer = c.ok(std::string(command.name), args);
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(answer[0]["success"], true) << answer[0]["error"];
            EXPECT_EQ(answer[0].value("result", ""), healthy_repair ? "unchanged" : "changed");
        } else {
            auto const answer = c.ok(std::string(command.name), args);
            if (healthy_repair) {
                EXPECT_EQ(answer["result"], "unchanged");
            }
        }
        if (healthy_repair)
            EXPECT_EQ(c.player->files(0), before);
        else
            EXPECT_NE(c.player->files(0), before);
    }

    PlayerCommands c;
    auto untitled = test::song(1, 1, "");
    untitled.name = "D:\\Ka Ge (Live).mp3";
    c.player->seed(0, untitled);
    c.open();
    auto const answer =
        c.ok("batch_strip_songs", R"j({"items": [[1, 0, "Ka Ge (Live)"]], "customWords": []})j");
    EXPECT_EQ(answer[0]["success"], true) << answer[0]["error"];
    EXPECT_EQ(c.ok("list_songs", R"({"memUnit": 0})")[0]["title"], "Ka Ge");
}

// A preview that plays nothing: play_song is answered once the song reached the audio thread.
class SilentPlayer final : public audio::AudioPlayer {
public:
    void play(std::vector<std::uint8_t>) override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    float duration() const override { return 0; }
    bool is_playing() const override { return false; }
    bool played_out() const override { return false; }
};

// Showing and playing a song the page picked reach that song or nothing: a number that holds
// another song by now answers the same refusal as a change; without `listed`, the number's song.
TEST(ListedSong, DetailAndPlayReachOnlyTheSongAsListed)
{
    struct Case {
        std::string what;
        void (*change)(PlayerCommands&);
        bool send_listed;
        std::optional<std::string_view> title;   // the title the detail shows; none: refused
    };
    std::vector<Case> cases{{"unchanged", nullptr, true, "卡歌3 (Live)"},
                            {"without listed, another song took the number", kChanges[0].apply, false, "Y"}};
    for (auto const& change : kChanges)
        cases.push_back({std::string(change.name), change.apply, true, std::nullopt});
    for (auto const* command : {"get_song_detail", "play_song"}) {
        for (auto const& one : cases) {
            Listed listed;
            auto& c = *listed.c;
            c.context.audio = audio::start_audio_thread(
                [](audio::PlayedOutHook const&) { return std::make_unique<SilentPlayer>(); },
                [] { return audio::Instant{}; });
            auto const args =
                one.send_listed ? fmt::format(R"({{"fileNo": 2, "memUnit": 0, "listed": {}}})", listed.view())
                                : std::string(R"({"fileNo": 2, "memUnit": 0})");
            SCOPED_TRACE(fmt::format("{} {} {}", command, args, one.what));
            if (one.change) one.change(c);
            if (!one.title) {
                EXPECT_EQ(c.err(command, args), kChanged);
            } else if (std::string_view(command) == "get_song_detail") {
                EXPECT_EQ(c.ok(command, args)["basic"]["title"], *one.title);
            } else {
                EXPECT_EQ(c.ok_text(command, args), "null");
            }
            EXPECT_FALSE(c.context.audio->state().is_loading);
        }
    }
}

// The repair of every song reads the units and repairs what it read under one hold of the player,
// so no other command can give a listed number to another song in between.
TEST(ListedSong, RepairOfEverySongHoldsThePlayerOnce)
{
    PlayerCommands c;
    auto broken = test::song(1, 1, "");
    broken.title_raw = std::vector<std::uint8_t>{0xD6, 0xD0, 0xCE, 0xC4};   // 中文 in GBK
    broken.bits = core::kBitsHostWritten | 1;
    c.player->seed(0, broken);
    c.player->seed(0, test::song(2, 2, "Fine"));
    c.open();
    int holds = 0;
    c.context.state.device->set_lock_hook([&holds]() -> asio::awaitable<void> {
        ++holds;
        co_return;
    });
    auto const answer = c.ok("repair_all_songs_encoding");
    c.context.state.device->set_lock_hook({});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0]["file_no"], 1);
    EXPECT_EQ(answer[0]["success"], true);
    EXPECT_EQ(holds, 1);
}

}   // namespace
}   // namespace sablo::commands
