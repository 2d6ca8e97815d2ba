/*
 * Runs the listing, storage and delete commands against a simulated player and checks both the
 * JSON they answer and the state they leave behind. A song list is kept per memory unit for ten
 * seconds of the test clock `now`, so the tests move that clock to choose between a kept list and
 * a new read. `cached` tells whether a unit's list is still held, and the player's call trace
 * tells whether a command reached it. Seeding or finding a record goes straight to the simulated
 * player, past the commands and their cache.
 */
#include <gmock/gmock.h>

#include "player_commands.hpp"

namespace sablo::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::PlayerCommands;
using ::testing::IsEmpty;
using ::testing::Not;

// The fixture's clock, cache and player live in `c`, which gtest builds anew for each test, so a
// moved clock or an injected fault doesn't carry over.
class LibraryCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The slot comes first, then the file number: "Intro" sits in slot 1 as number 4, "Outro"
        // in slot 3 as number 9. Commands take the number, while listings follow the slots.
        auto first = test::song(1, 4, "Intro");
        first.bit_rate = 16384;
        first.time = 215;
        c.player->seed(0, first);
        c.player->seed(0, test::playlist(2, 5, "Mix"));
        c.player->seed(0, test::song(3, 9, "Outro"));
        c.player->seed(1, test::song(1, 2, "Card"));
        // Opening comes after the seeding because it already reads the lists; a record seeded
        // later stays hidden until a list goes stale or is dropped.
        c.open();
    }
    PlayerCommands c;
};

TEST_F(LibraryCommands, ListsSongsAndPlaylistsInSlotOrder)
{
    // Compares raw text, so key order and the escaped backslash count too. Number 5 is missing
    // here because a playlist in slot 2 belongs only to the other command's answer.
    EXPECT_EQ(
        c.ok_text("list_songs", R"({"memUnit": 0})"),
        R"([{"file_no":4,"size":1000,"time":215,"name":"D:\\Intro.mp3","title":"Intro","artist":"Artist",)"
        R"("album":"Album","bit_rate":16384,"mem_unit":0},{"file_no":9,"size":1000,"time":0,)"
        R"("name":"D:\\Outro.mp3","title":"Outro","artist":"Artist","album":"Album","bit_rate":0,"mem_unit":0}])");
    EXPECT_EQ(
        c.ok_text("list_playlists", R"({"memUnit": 0})"),
        R"([{"file_no":5,"size":12,"time":0,"name":"Mix","title":"Mix","artist":"","album":"","bit_rate":0,)"
        R"("mem_unit":0}])");
    EXPECT_EQ(c.ok("list_songs", R"({"memUnit": 1})")[0]["mem_unit"], 1);
}

TEST_F(LibraryCommands, ReusesAFreshSongListWithoutAskingThePlayer)
{
    c.now += 10s;   // past the lists the open read
    auto const first = c.ok_text("list_songs", R"({"memUnit": 0})");
    EXPECT_FALSE(c.cached(1));   // unit 0's listing leaves unit 1's slot alone
    c.player->clear_trace();

    c.now += 9900ms;
    // Seeded behind the cache's back: an answer without "Added" can only be the kept list, here
    // 9.9 seconds old.
    c.player->seed(0, test::song(4, 10, "Added"));
    EXPECT_EQ(c.ok_text("list_songs", R"({"memUnit": 0})"), first);
    EXPECT_FALSE(c.touched_player());

    // 9.9 s + 0.1 s makes exactly ten seconds, and the list is already stale at that age, so the
    // limit itself is excluded.
    c.now += 100ms;   // ten seconds after the store
    EXPECT_NE(c.ok_text("list_songs", R"({"memUnit": 0})"), first);
    EXPECT_TRUE(c.touched_player());
}

TEST_F(LibraryCommands, AnswersAFreshListEvenWhenThePlayerIsGone)
{
    auto const listed = c.ok_text("list_songs", R"({"memUnit": 0})");
    c.ok("close_device");   // closing empties the cache
    EXPECT_EQ(c.err("list_songs", R"({"memUnit": 0})"), "设备未连接");
    c.open();
    c.ok("list_songs", R"({"memUnit": 0})");
    // Empties the device slot without `close_device`, which would have dropped the list as well; a
    // fresh list is therefore answered before the connection is looked at.
    c.context.state.device->try_lock()->replace(nullptr);
    EXPECT_EQ(c.ok_text("list_songs", R"({"memUnit": 0})"), listed);
}

TEST_F(LibraryCommands, FailedScanAnswersTheErrorAndKeepsTheOlderList)
{
    auto const older = c.ok_text("list_songs", R"({"memUnit": 0})");
    // At 20 seconds the list is too old to answer from, which forces the read that the scripted
    // status then fails.
    c.now += 20s;
    c.player->script_status(0x69, {0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(c.err("list_songs", R"({"memUnit": 0})"),
              "device error: send_command(0x69, 0, 1): status[0]=0x00 (expected 0x01)");
    // 20 s forward and 15 s back leave the clock 5 s on, so the list counts as fresh again
    // provided the failed read didn't replace it.
    c.now -= 15s;   // back within ten seconds of the older store: it is still there
    EXPECT_EQ(c.ok_text("list_songs", R"({"memUnit": 0})"), older);
}

TEST_F(LibraryCommands, UnitAboveOneIsAskedEveryTimeAndNeverCached)
{
    for (int round = 0; round < 2; ++round) {
        c.player->clear_trace();
        EXPECT_EQ(c.ok_text("list_songs", R"({"memUnit": 2})"), "[]");
        EXPECT_TRUE(c.touched_player());
    }
    c.ok("list_songs", R"({"memUnit": 1})");
    // Unit 2 has no cache slot of its own, so a delete there must not fall back to emptying unit
    // 1's.
    c.ok("delete_song", R"({"fileNo": 1, "memUnit": 2})");
    EXPECT_TRUE(c.cached(1));
}

TEST_F(LibraryCommands, ReportsStorageAndAnAbsentCard)
{
    // A total of zero is how the simulated player shows a missing card; the command answers
    // `present` false with zeros instead of failing.
    c.player->set_total(1, 0);
    auto const used = c.player->used(0);
    // 134217728 bytes are 128 × 1048576, hence "128.0MB total". The used figure is read from the
    // player, so the expectation follows whatever the seeded records take up.
    EXPECT_EQ(
        c.ok("get_storage", R"({"memUnit": 0})"),
        ordered_json::parse(fmt::format(
            R"({{"mem_unit":0,"present":true,"size":134217728,"used":{},"free":{},"size_formatted":"{}"}})",
            used, 134217728 - used,
            fmt::format("{:.1f}MB used / {:.1f}MB free / 128.0MB total", used / 1048576.0,
                        (134217728 - used) / 1048576.0))));
    EXPECT_EQ(c.ok_text("get_storage", R"({"memUnit": 1})"),
              R"({"mem_unit":1,"present":false,"size":0,"used":0,"free":0,)"
              R"("size_formatted":"0.0MB used / 0.0MB free / 0.0MB total"})");
}

TEST_F(LibraryCommands, DeleteEmptiesOnlyItsOwnUnitsCacheSlot)
{
    c.ok("list_songs", R"({"memUnit": 0})");
    c.ok("list_songs", R"({"memUnit": 1})");
    EXPECT_EQ(c.ok("delete_song", R"({"fileNo": 9, "memUnit": 0})"), nullptr);
    EXPECT_FALSE(c.player->find(0, 9).has_value());
    EXPECT_FALSE(c.cached(0));
    EXPECT_TRUE(c.cached(1));
    // Only "Intro" is left: the delete dropped the list, so this is a new read, and the playlist
    // doesn't count as a song.
    EXPECT_EQ(c.ok("list_songs", R"({"memUnit": 0})").size(), 1u);
}

// This player leaves a deleted song's slot empty, so deleting neighbours one by one, as the
// window's batch delete does, leaves the songs after them behind a long run of empty slots.
TEST(SongsBehindEmptiedSlots, StayInSightAfterTheirNeighboursAreDeletedAndThePlayerReopened)
{
    struct Case {
        std::string_view name;
        std::uint32_t deleted;    // songs 1 to this of the 300 in slots 1-300
        std::size_t slot_reads;   // of the listing after the reopen
    };
    // Slot 500 lies 200 past the last song in slot 300, and the emptied unit also costs 200 reads.
    // The first case's run of 220 empty slots is longer than that, so a listing that gave up after
    // 200 empty slots would miss songs 221 to 300.
    std::vector<Case> const cases = {
        {"the first 220 of 300", 220, 501},   // to slot 500, and slot 0 once
        {"all 300", 300, 200},                // the emptied unit costs what it did
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerCommands p;
        for (std::uint16_t slot = 1; slot <= 300; ++slot)
            p.player->seed(0, test::song(slot, slot, fmt::format("s{:03}", slot)));
        p.open();
        for (std::uint32_t file_no = 1; file_no <= c.deleted; ++file_no)
            p.ok("delete_song", fmt::format(R"({{"fileNo": {}, "memUnit": 0}})", file_no));
        p.ok("close_device");
        p.open();
        p.now += 10s;   // past the list the open read: this is the listing's own cost

        auto const songs = p.ok("list_songs", R"({"memUnit": 0})");
        std::size_t slot_reads = 0;
        // Each "C69" label is one slot read. Had the clock not moved past the open's list, the
        // listing would come from the cache and this would count none.
        for (auto const& label : p.player->trace_labels())
            slot_reads += label == "C69" ? 1 : 0;
        EXPECT_EQ(slot_reads, c.slot_reads);
        std::vector<std::string> names;
        for (auto const& song : songs)
            names.push_back(song["name"].get<std::string>());
        // With 220 deleted, this expects the 80 names from s221 to s300; with 300 deleted, the
        // loop starts at 301 and the list stays empty.
        std::vector<std::string> expected;
        for (auto file_no = c.deleted + 1; file_no <= 300; ++file_no)
            expected.push_back(fmt::format("D:\\s{:03}.mp3", file_no));
        EXPECT_EQ(names, expected);
        if (expected.empty()) continue;

        // The last one, far behind the run, can be deleted by its number.
        p.ok("delete_song", R"({"fileNo": 300, "memUnit": 0})");
        EXPECT_FALSE(p.player->find(0, 300).has_value());
        EXPECT_EQ(p.ok("list_songs", R"({"memUnit": 0})").size(), expected.size() - 1);
    }
}

TEST_F(LibraryCommands, FailedDeleteKeepsTheCache)
{
    c.ok("list_songs", R"({"memUnit": 0})");
    // The first bulk read fails, before the song is gone. The unit still holds what the cached
    // list says, so keeping that list is right.
    c.player->inject({.effect = sim::Fault::Effect::TransportError, .nth = 1, .kind = sim::CallKind::BulkIn});
    EXPECT_THAT(c.err("delete_song", R"({"fileNo": 9, "memUnit": 0})"),
                ::testing::StartsWith("USB transport error: bulk_in: "));
    EXPECT_TRUE(c.cached(0));
    EXPECT_TRUE(c.player->find(0, 9).has_value());
}

TEST_F(LibraryCommands, BadArgumentsNeverReachThePlayer)
{
    struct Case {
        std::string_view name, args, text;
    };
    // 256 is the first value past a u8, and -3 can't be a u32. A number sent as a string is
    // refused, not converted, and a missing key is named in the error.
    std::vector<Case> const cases = {
        {"get_storage", "{}", "command get_storage missing required key memUnit"},
        {"list_songs", R"({"memUnit": 256})",
         "invalid args `memUnit` for command `list_songs`: invalid value: integer `256`, expected u8"},
        {"list_playlists", R"({"memUnit": "0"})",
         "invalid args `memUnit` for command `list_playlists`: invalid type: string \"0\", expected u8"},
        {"delete_song", R"({"memUnit": 0})", "command delete_song missing required key fileNo"},
        {"delete_song", R"({"fileNo": -3, "memUnit": 0})",
         "invalid args `fileNo` for command `delete_song`: invalid value: integer `-3`, expected u32"},
        {"delete_song", R"({"fileNo": 3})", "command delete_song missing required key memUnit"},
    };
    for (auto const& bad : cases) {
        SCOPED_TRACE(bad.args);
        EXPECT_EQ(c.err(std::string(bad.name), std::string(bad.args)), bad.text);
    }
    // Nothing clears the trace first, so this relies on `open()` leaving it empty, and one call
    // from any of the cases would fail it.
    EXPECT_FALSE(c.touched_player());
}

}   // namespace
}   // namespace sablo::commands
