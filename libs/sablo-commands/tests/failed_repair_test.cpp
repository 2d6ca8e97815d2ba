// A rewrite of a song's title that does not store it leaves the record as it was, flags included, on
// a card that keeps a record's old title on an in-place rewrite; and every answer names the title
// the record holds.
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/test/leaving_player.hpp"
#include "sablo/test/log_capture.hpp"
#include "sablo/test/title_bytes.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;
using test::PlayerCommands;
using ::testing::HasSubstr;

constexpr std::uint32_t kSong = 8;

std::vector<std::uint8_t> gbk_times(std::size_t times)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < times; ++i)
        bytes.insert(bytes.end(), {0xD6, 0xD0, 0xCE, 0xC4});   // 中文
    return bytes;
}

std::string chinese_times(std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += "中文";
    return text;
}

// GBK for 中文, flagged as garbled on the player's screen.
sim::SeedFile garbled_song()
{
    auto file = test::song(1, kSong, "");
    file.title_raw = gbk_times(1);
    file.bits = 0x111;
    return file;
}

// The flagged songs a scan offers, as "unit/number".
std::vector<std::string> offered(PlayerCommands& c)
{
    std::vector<std::string> songs;
    for (auto const& preview : c.ok("preview_repair_encoding"))
        songs.push_back(fmt::format("{}/{}", preview["mem_unit"].get<int>(), preview["file_no"].get<int>()));
    return songs;
}

struct TitleCommand {
    char const* name;
    char const* args;
};

enum class Failure { NoRoomForTheCopy, PulledOutAsTheCopyIsSent };

class FailedTitleRewrite : public ::testing::TestWithParam<std::tuple<TitleCommand, Failure>> {};

// The card takes the in-place rewrite's flags but keeps its GBK title, so the song must be stored
// again as a copy; the copy fails. The card holds the song byte for byte as before, and the scan
// still offers it.
TEST_P(FailedTitleRewrite, LeavesTheRecordAsItWas)
{
    auto const& [command, failure] = GetParam();
    PlayerCommands c;
    auto modes = c.player->modes();
    modes.overwrite_ignores_title[1] = true;
    c.player->set_modes(modes);
    c.player->seed(1, garbled_song());
    c.open();
    if (failure == Failure::NoRoomForTheCopy) c.player->set_total(1, c.player->used(1) + 1000);
    auto const before = c.player->files(1);
    std::size_t calls_after_leaving = 0;
    if (failure == Failure::PulledOutAsTheCopyIsSent)
        c.context.state.device->try_lock()->replace(
            std::make_unique<test::LeavingPlayer>(c.player, core::kOpRioWrite, 0, calls_after_leaving));

    auto const reply = c.call(command.name, command.args);

    if (reply.ok) {
        auto const outcomes = ordered_json::parse(reply.value);
        ASSERT_EQ(outcomes.size(), 1U) << reply.value;
        EXPECT_NE(outcomes[0]["result"], "changed") << reply.value;
    } else if (failure == Failure::NoRoomForTheCopy) {
        EXPECT_THAT(reply.value, HasSubstr("存储空间不足"));
    }
    if (failure == Failure::PulledOutAsTheCopyIsSent) {
        c.bus.unplug_all();
        c.bus.plug(sim::rio_listing(), c.player);
        c.ok("open_device");
    }
    EXPECT_EQ(c.player->files(1), before);
    EXPECT_THAT(offered(c), ::testing::ElementsAre("1/8"));
}

INSTANTIATE_TEST_SUITE_P(
    EachTitleRewrite, FailedTitleRewrite,
    ::testing::Combine(
        ::testing::Values(TitleCommand{"repair_song_encoding", R"({"fileNo": 8, "memUnit": 1})"},
                          TitleCommand{"repair_selected_encoding", R"({"items": [[8, 1, "中文"]]})"},
                          TitleCommand{"repair_all_songs_encoding", "{}"},
                          TitleCommand{"rename_song", R"({"fileNo": 8, "memUnit": 1, "newTitle": "New"})"},
                          TitleCommand{"batch_slug_songs", R"({"items": [[8, 1, "中文"]]})"},
                          TitleCommand{"batch_strip_songs",
                                       R"({"items": [[8, 1, "中文"]], "customWords": ["文"]})"}),
        ::testing::Values(Failure::NoRoomForTheCopy, Failure::PulledOutAsTheCopyIsSent)),
    [](auto const& test) {
        return std::string(std::get<0>(test.param).name) +
               (std::get<1>(test.param) == Failure::NoRoomForTheCopy ? "NoRoom" : "PulledOut");
    });

// 30 characters of GBK take 60 bytes and 90 in UTF-8: the record keeps 21 whole characters, and
// the scan and each repair's outcome name those, the original in full beside them.
TEST(RepairOfATitleLongerInUtf8, NamesTheTitleTheRecordHolds)
{
    auto const whole = chinese_times(15);
    auto const kept = whole.substr(0, 63);
    for (char const* command : {"repair_selected_encoding", "repair_all_songs_encoding"}) {
        SCOPED_TRACE(command);
        PlayerCommands c;
        auto file = test::song(1, 5, "");
        file.title_raw = gbk_times(15);
        file.bits = 0x111;
        c.player->seed(0, file);
        c.open();

        auto const previews = c.ok("preview_repair_encoding");
        ASSERT_EQ(previews.size(), 1U);
        EXPECT_EQ(previews[0]["original"], whole);
        EXPECT_EQ(previews[0]["new_title"], kept);

        auto const outcomes =
            c.ok(command,
                 ordered_json{{"items", ordered_json::array({ordered_json::array({5, 0, whole})})}}.dump());
        ASSERT_EQ(outcomes.size(), 1U);
        EXPECT_EQ(outcomes[0]["result"], "changed");
        EXPECT_EQ(outcomes[0]["original"], whole);
        EXPECT_EQ(outcomes[0]["new_title"], kept);
        auto const stored = c.player->find(0, 5);
        ASSERT_TRUE(stored);
        EXPECT_EQ(test::title_field_bytes(stored->record), kept);
    }
}

// A playlist's repair on the same card: checked by the bytes the card holds, and stored again as a
// copy with its entries when the card kept its GBK title; with no room for the copy, it fails and
// leaves the record as it was.
TEST(PlaylistRepairOnACardThatKeepsTitles, StoresTheTitleInUtf8OrLeavesTheRecordAsItWas)
{
    for (bool const room : {true, false}) {
        SCOPED_TRACE(room ? "room for a copy" : "no room");
        PlayerCommands c;
        auto modes = c.player->modes();
        modes.overwrite_ignores_title[1] = true;
        c.player->set_modes(modes);
        c.player->seed(1, test::song(1, 3, "Card"));
        auto list = test::playlist(2, 4, "", {*core::entry_naming({3, 1}, 1)});
        list.title_raw = gbk_times(1);
        list.bits = 0x111;
        c.player->seed(1, list);
        c.open();
        if (!room) c.player->set_total(1, c.player->used(1) + 1000);
        auto const before = c.player->files(1);

        auto const reply =
            c.call("repair_playlist_encoding", R"({"playlistFileNo": 4, "playlistMemUnit": 1})");

        if (!room) {
            EXPECT_FALSE(reply.ok);
            EXPECT_THAT(reply.value, HasSubstr("存储空间不足"));
            EXPECT_EQ(c.player->files(1), before);
            continue;
        }
        EXPECT_TRUE(reply.ok) << reply.value;
        auto const files = c.player->files(1);
        ASSERT_EQ(files.size(), 2U);
        auto const& copy = files[0].file_no() == 3 ? files[1] : files[0];
        auto const record = core::parse_rio_file(copy.record);
        EXPECT_EQ(record.type, core::kTypePls);
        EXPECT_EQ(test::title_field_bytes(copy.record), "中文");
        EXPECT_EQ(record.bits & core::kBitsNeedsRepair, 0U);
        EXPECT_EQ(copy.content, before[1].content);
    }
}

// A playlist's entries rewritten on a card that keeps a record's old title: the GBK title stays, and
// so does its flag, whichever path adds or drops the entries. (Where the card takes the title, the
// rewrite stores it in UTF-8 with the flag cleared.)
TEST(PlaylistEntriesRewrittenOnACardThatKeepsTitles, KeepTheFlagsBesideTheTitleKept)
{
    struct Path {
        char const* name;
        char const* command;
        char const* args;
        std::vector<core::PlaylistEntry> entries;
    };
    auto const three = *core::entry_naming({3, 1}, 1);
    auto const five = *core::entry_naming({5, 1}, 1);
    std::vector<Path> const paths = {
        {"one song added",
         "add_song_to_playlist",
         R"({"songFileNo": 5, "songMemUnit": 1, "playlistFileNo": 4, "playlistMemUnit": 1})",
         {three, five}},
        {"a song deleted", "delete_song", R"({"fileNo": 3, "memUnit": 1})", {}},
    };
    for (auto const& path : paths) {
        SCOPED_TRACE(path.name);
        PlayerCommands c;
        auto modes = c.player->modes();
        modes.overwrite_ignores_title[1] = true;
        c.player->set_modes(modes);
        c.player->seed(1, test::song(1, 3, "Three"));
        c.player->seed(1, test::song(3, 5, "Five"));
        auto list = test::playlist(2, 4, "", {three});
        list.title_raw = gbk_times(1);
        list.bits = 0x111;
        c.player->seed(1, list);
        c.open();

        c.ok(path.command, path.args);

        auto const stored = c.player->find(1, 4);
        ASSERT_TRUE(stored);
        EXPECT_EQ(core::parse_fidl(stored->content), path.entries);
        auto const title = test::title_field_bytes(stored->record);
        EXPECT_EQ(std::vector<std::uint8_t>(title.begin(), title.end()), gbk_times(1));
        EXPECT_EQ(core::parse_rio_file(stored->record).bits & core::kBitsNeedsRepair, 1U);
    }
}

// Pulled out between the in-place rewrite and its putting back, the card is left with the new flags
// over the GBK title: the answer says the player left and the song's fate is unknown, the log says
// no more than that (no copy was tried), the scan still offers the song, and a repair then stores
// its title.
TEST(RepairPulledOutBeforeThePutBack, LeavesTheSongOfferedByTheScan)
{
    PlayerCommands c;
    auto modes = c.player->modes();
    modes.overwrite_ignores_title[1] = true;
    c.player->set_modes(modes);
    c.player->seed(1, garbled_song());
    c.open();
    std::size_t calls_after_leaving = 0;
    c.context.state.device->try_lock()->replace(
        std::make_unique<test::LeavingPlayer>(c.player, core::kOpRioOvwrt, 1, calls_after_leaving));

    {
        test::LogCapture log("sablo_core::api::rename");
        EXPECT_EQ(c.err("repair_song_encoding", R"({"fileNo": 8, "memUnit": 1})"), core::kOutcomeUnknown);
        for (auto const& line : log.lines()) {
            EXPECT_THAT(line, ::testing::Not(HasSubstr("no room"))) << line;
            EXPECT_THAT(line, ::testing::Not(HasSubstr("fallback to upload"))) << line;
        }
    }
    c.bus.unplug_all();
    c.bus.plug(sim::rio_listing(), c.player);
    c.ok("open_device");

    ASSERT_TRUE(c.player->find(1, kSong));
    EXPECT_EQ(core::parse_rio_file(c.player->find(1, kSong)->record).bits, 0x110U);
    EXPECT_THAT(offered(c), ::testing::ElementsAre("1/8"));
    auto const outcomes = c.ok("repair_all_songs_encoding");
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0]["result"], "changed") << outcomes.dump();
    auto const files = c.player->files(1);
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(test::title_field_bytes(files[0].record), "中文");
    EXPECT_THAT(offered(c), ::testing::IsEmpty());
}

// Which records the scan offers: those flagged garbled, and a host's flags over a title that is not
// UTF-8 and reads as Chinese. Another writer's record with its flag clear shows as it is.
TEST(RepairScan, OffersFlaggedSongsAndAHostsRecordHoldingGbk)
{
    struct Case {
        std::vector<std::uint8_t> title;
        std::uint32_t bits;
        bool offered;
    };
    std::string const utf8 = "中文";
    std::vector<Case> const cases = {
        {gbk_times(1), 0x110, true},
        {gbk_times(1), 0x111, true},
        {{utf8.begin(), utf8.end()}, 0x111, true},
        {{utf8.begin(), utf8.end()}, 0x110, false},
        {gbk_times(1), 0x000, false},
        {{'O', 'l', 'd'}, 0x110, false},
        {{'O', 'l', 'd'}, 0x111, false},
    };
    PlayerCommands c;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const number = static_cast<std::uint16_t>(i + 1);
        auto file = test::song(number, number, "");
        file.title_raw = cases[i].title;
        file.bits = cases[i].bits;
        c.player->seed(0, file);
        if (cases[i].offered) expected.push_back(fmt::format("0/{}", number));
    }
    c.open();
    EXPECT_EQ(offered(c), expected);

    auto const outcomes = c.ok("repair_all_songs_encoding");
    EXPECT_EQ(outcomes.size(), expected.size());
    EXPECT_EQ(test::title_field_bytes(c.player->find(0, 1)->record), "中文");
    EXPECT_THAT(offered(c), ::testing::IsEmpty());
}

}   // namespace
}   // namespace sablo::commands
