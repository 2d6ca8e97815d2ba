#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/test/leaving_player.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;
using test::PlayerCommands;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kSongs = 8;
constexpr std::size_t kDone = 3;

// Eight songs on the unit, each with a title a strip or a slug changes and an encoding to repair,
// as the page lists them.
class BatchPlayerLost : public ::testing::Test {
protected:
    void seed(core::MemUnit mem_unit)
    {
        for (std::uint16_t n = 1; n <= kSongs; ++n) {
            auto file = test::song(n, n, fmt::format("歌 {} [MV]", n));
            file.bits = 0x111;
            c.player->seed(mem_unit, file);
        }
        c.open();
    }

    std::string items(core::MemUnit mem_unit) const
    {
        auto list = ordered_json::array();
        for (std::uint32_t n = 1; n <= kSongs; ++n)
            list.push_back({{"fileNo", n}, {"memUnit", mem_unit}, {"title", fmt::format("歌 {} [MV]", n)}});
        return list.dump();
    }

    // The player leaves as the write after `kDone` of them is sent.
    void leave_at(std::uint8_t request)
    {
        c.context.state.device->try_lock()->replace(
            std::make_unique<test::LeavingPlayer>(c.player, request, kDone, calls_after_leaving));
    }

    // The player leaves as the host asks for record `reads` + 1 of a listing.
    void leave_at_record(std::size_t reads)
    {
        c.context.state.device->try_lock()->replace(
            std::make_unique<test::LeavingPlayer>(c.player, core::kRioFileI, reads, calls_after_leaving));
    }

    // The record reads of a whole listing of unit 0.
    std::size_t unit_reads()
    {
        c.ok("list_playlists", R"({"memUnit": 0})");
        auto const trace = c.player->trace();
        return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [](auto const& call) {
            return call.kind == sim::CallKind::ControlIn && call.setup.request == core::kRioFileI;
        }));
    }

    // The first songs changed, the one under way when the player left unknown, the rest not tried:
    // the text of a call made with no player.
    void expect_cut_short(ordered_json const& outcomes) const
    {
        ASSERT_EQ(outcomes.size(), kSongs);
        for (std::size_t i = 0; i < kSongs; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(outcomes[i]["success"], i < kDone);
            EXPECT_EQ(outcomes[i].value("result", ""), i < kDone    ? "changed"
                                                       : i == kDone ? "unknown"
                                                                    : "not_tried");
            if (i == kDone) {
                EXPECT_EQ(outcomes[i]["error"], "设备已断开，结果未知");
            } else if (i > kDone) {
                EXPECT_EQ(outcomes[i]["error"], "设备未连接");
            }
        }
        // the song under way gives up after a look or two; no song after it reaches the player
        EXPECT_LE(calls_after_leaving, 3u);
    }

    PlayerCommands c;
    std::size_t calls_after_leaving = 0;
};

struct RewriteBatch {
    char const* command;
    char const* args;   // {} stands for the items
};

class RewriteBatchPlayerLost : public BatchPlayerLost, public ::testing::WithParamInterface<RewriteBatch> {};

// Title batches and encoding repairs that rewrite in place end at once when the player goes.
TEST_P(RewriteBatchPlayerLost, EndsAtOnceAndSaysWhatItDid)
{
    seed(0);
    leave_at(core::kOpRioOvwrt);
    expect_cut_short(c.ok(GetParam().command, fmt::format(fmt::runtime(GetParam().args), items(0))));
}

INSTANTIATE_TEST_SUITE_P(Batches, RewriteBatchPlayerLost,
                         ::testing::Values(RewriteBatch{"batch_strip_songs",
                                                        R"({{"items": {}, "customWords": []}})"},
                                           RewriteBatch{"batch_slug_songs", R"({{"items": {}}})"},
                                           RewriteBatch{"repair_selected_encoding", R"({{"items": {}}})"}),
                         [](auto const& test) { return std::string(test.param.command); });

// A card that keeps a record's old title on a rewrite: each song a title batch changes is stored
// again as a new copy, which the playlists of both units come to name, and its old copy freed.
// Eight songs whose titles each batch changes; "Mix" on the card and "Road" in the internal memory name all
// eight.
struct CardBatch {
    char const* name;
    char const* command;
    char const* args;         // {} stands for the items
    char const* whole_card;   // the same batch over the whole card
    char const* whole_args;
    char const* title;   // each song's stored title, {} its number
    std::uint16_t bits;
};

struct PullPoint {
    char const* name;
    std::uint8_t request;
    std::size_t sends;
    std::size_t reaching;
};

// The UTF-8 of Canção read as Latin-1 and stored again: a strip and a repair both change it, and
// the list shows it repaired, which a slug leaves as it is.
constexpr char const* kTwice = "CanÃ§Ã£o {} [MV]";

class CardBatchPlayerLost : public ::testing::TestWithParam<std::tuple<CardBatch, PullPoint>> {
protected:
    static constexpr std::uint32_t kMix = 20;
    static constexpr std::uint32_t kRoad = 30;

    CardBatchPlayerLost()
    {
        c.player->set_total(1, sim::kDefaultTotal);
        sim::Modes modes;
        modes.overwrite_ignores_title[1] = true;
        c.player->set_modes(modes);
        std::vector<core::PlaylistEntry> mix;
        std::vector<core::PlaylistEntry> road;
        for (std::uint16_t n = 1; n <= kSongs; ++n) {
            auto file = test::song(n, n, "");
            file.name = fmt::format("D:\\Cancao {}.mp3", n);   // each song its own name, as copies keep it
            auto const& batch = std::get<0>(GetParam());
            auto const title = fmt::format(fmt::runtime(batch.title), n);
            file.title_raw = std::vector<std::uint8_t>(title.begin(), title.end());
            file.bits = batch.bits;
            c.player->seed(1, file);
            mix.push_back(*core::entry_naming({n, 1}, 1));
            road.push_back(*core::entry_naming({n, 1}, 0));
        }
        c.player->seed(1, test::playlist(kSongs + 1, kMix, "Mix", mix));
        c.player->seed(0, test::playlist(1, kRoad, "Road", road));
        c.open();
    }

    // The card's songs as the page lists them.
    std::string items() const
    {
        auto list = ordered_json::array();
        for (auto const& song : songs())
            list.push_back({{"fileNo", song["file_no"]}, {"memUnit", 1}, {"title", song["title"]}});
        return list.dump();
    }
    ordered_json songs() const { return c.ok("list_songs", R"({"memUnit": 1})"); }
    // The titles the card holds under each song's name: a copy keeps its song's name.
    std::map<std::string, std::vector<std::string>> titles_by_name() const
    {
        std::map<std::string, std::vector<std::string>> titles;
        for (auto const& song : songs())
            titles[song["name"].get<std::string>()].push_back(song["title"]);
        return titles;
    }
    // Both playlists name each of the eight songs once, each a song the card holds.
    void expect_playlists_whole() const
    {
        std::set<std::uint32_t> held;
        for (auto const& song : songs())
            held.insert(song["file_no"].get<std::uint32_t>());
        for (auto const& [playlist, unit] : {std::pair{kMix, 1}, std::pair{kRoad, 0}}) {
            SCOPED_TRACE(playlist);
            auto const named =
                c.ok("list_playlist_songs",
                     fmt::format(R"({{"playlistFileNo": {}, "memUnit": {}}})", playlist, unit));
            std::set<std::uint32_t> numbers;
            for (auto const& song : named) {
                EXPECT_EQ(song["mem_unit"], 1);
                numbers.insert(song["file_no"].get<std::uint32_t>());
            }
            EXPECT_EQ(numbers.size(), kSongs);
            EXPECT_TRUE(std::includes(held.begin(), held.end(), numbers.begin(), numbers.end()));
        }
    }

    mutable PlayerCommands c;
    std::size_t calls_after_leaving = 0;
};

// Pulled out at a set point of the fourth song: the songs before are there once, changed, the
// fourth is unknown and the only one that may be there twice, the rest are untouched. Plugged in
// again, the same batch over the whole card leaves no other song twice.
TEST_P(CardBatchPlayerLost, LeavesAtMostTheSongInFlightTwice)
{
    auto const& [batch, pull] = GetParam();
    auto const before = songs();
    c.context.state.device->try_lock()->replace(std::make_unique<test::LeavingPlayer>(
        c.player, pull.request, pull.sends, calls_after_leaving, pull.reaching));
    auto const outcomes = c.ok(batch.command, fmt::format(fmt::runtime(batch.args), items()));

    ASSERT_EQ(outcomes.size(), kSongs);
    EXPECT_LE(calls_after_leaving, 3u);
    // plugged in again: the card is read as the user sees it then
    c.bus.unplug_all();
    c.bus.plug(sim::rio_listing(), c.player);
    c.ok("open_device");
    auto const held = titles_by_name();
    for (std::size_t i = 0; i < kSongs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i]["result"], i < kDone    ? "changed"
                                         : i == kDone ? "unknown"
                                                      : "not_tried")
            << outcomes[i].dump();
        auto const titles = held.find(before[i]["name"].get<std::string>());
        ASSERT_NE(titles, held.end()) << "the song is gone";
        if (i == kDone) continue;
        EXPECT_THAT(titles->second,
                    ::testing::ElementsAre(i < kDone ? outcomes[i]["new_title"] : before[i]["title"]));
    }
    expect_playlists_whole();

    c.ok(batch.whole_card, batch.whole_args);
    std::size_t extra_copies = 0;
    for (auto const& [name, titles] : titles_by_name())
        extra_copies += titles.size() - 1;
    EXPECT_LE(extra_copies, 1U);
    expect_playlists_whole();
}

INSTANTIATE_TEST_SUITE_P(
    TitleBatches, CardBatchPlayerLost,
    ::testing::Combine(
        ::testing::Values(CardBatch{"Strip", "batch_strip_songs", R"({{"items": {}, "customWords": []}})",
                                    "batch_strip_all_songs", R"({"customWords": []})", kTwice, 0x111},
                          CardBatch{"Slug", "batch_slug_songs", R"({{"items": {}}})", "batch_slug_all_songs",
                                    "{}", "歌 {}", 0x110},
                          CardBatch{"Repair", "repair_selected_encoding", R"({{"items": {}}})",
                                    "repair_all_songs_encoding", "{}", kTwice, 0x111}),
        // each song: its overwrite in place and its putting back, its copy's upload, the rewrites
        // of "Mix" and "Road", the delete of its old copy
        ::testing::Values(PullPoint{"AsTheCopyIsSent", core::kOpRioWrite, kDone, 0},
                          PullPoint{"OnceTheCopyIsStored", core::kOpRioWrite, kDone,
                                    test::LeavingPlayer::kAtTheCommit},
                          PullPoint{"AsAPlaylistIsRewritten", core::kOpRioOvwrt, 4 * kDone + 2, 0},
                          PullPoint{"AsTheOldCopyIsDeleted", core::kOpRioDel, kDone, 0},
                          PullPoint{"OnceTheOldCopyIsDeleted", core::kOpRioDel, kDone, 3})),
    [](auto const& test) {
        return std::string(std::get<0>(test.param).name) + std::get<1>(test.param).name;
    });

// An upload batch: the files sent are done, the one under way unknown, the rest are not tried.
TEST_F(BatchPlayerLost, AnUploadBatchEndsAtOnce)
{
    seed(0);
    test::TempDir dir;
    auto paths = ordered_json::array();
    for (std::size_t n = 0; n < kSongs; ++n)
        paths.push_back(
            dir.write(fmt::format("{}.mp3", n), test::bytes_of(3000, static_cast<std::uint8_t>(n))));
    leave_at(core::kOpRioWrite);
    auto const outcomes = c.ok("upload_song_batch", ordered_json{{"paths", paths}, {"memUnit", 0}}.dump());
    expect_cut_short(outcomes);
    EXPECT_EQ(c.player->files(0).size(), kSongs + kDone);
}

// Each kind of batch, with the player pulled out once it has acted on the fourth song's request but
// before the host heard back: the songs before are changed, the fourth holds its change yet cannot be
// told done, the rest are not tried.
struct InFlight {
    char const* name;
    char const* command;
    std::uint8_t request;
    // calls of the fourth song's exchange, its request first, that reach the player before the link
    // breaks
    std::size_t reaching;
};

class AnItemOnTheWire : public BatchPlayerLost, public ::testing::WithParamInterface<InFlight> {
protected:
    // The batch's arguments: the listed songs, or for an upload one file per song.
    std::string args(std::string_view command)
    {
        if (command == "upload_song_batch") {
            auto paths = ordered_json::array();
            for (std::size_t n = 0; n < kSongs; ++n)
                paths.push_back(
                    dir.write(fmt::format("{}.mp3", n), test::bytes_of(3000, static_cast<std::uint8_t>(n))));
            return ordered_json{{"paths", paths}, {"memUnit", 0}}.dump();
        }
        if (command == "delete_song") {
            auto songs = ordered_json::array();
            for (auto const& song : c.ok("list_songs", R"({"memUnit": 0})"))
                songs.push_back({{"fileNo", song["file_no"]},
                                 {"memUnit", 0},
                                 {"name", song["name"]},
                                 {"title", song["title"]},
                                 {"size", song["size"]}});
            return ordered_json{{"songs", songs}}.dump();
        }
        auto const list = ordered_json::parse(items(0));
        if (command == "batch_strip_songs")
            return ordered_json{{"items", list}, {"customWords", ordered_json::array()}}.dump();
        return ordered_json{{"items", list}}.dump();
    }

    // Whether the player holds the fourth song's change.
    bool fourth_changed(std::string_view command, ordered_json const& outcome) const
    {
        if (command == "upload_song_batch") return c.player->files(0).size() == kSongs + kDone + 1;
        auto const held = c.player->find(0, kDone + 1);
        if (command == "delete_song") return !held;
        if (!held) return false;
        auto const record = core::parse_rio_file(held->record);
        if (command == "repair_selected_encoding") return (record.bits & core::kBitsNeedsRepair) == 0;
        return record.title == outcome["new_title"].get<std::string>();
    }

    test::TempDir dir;
};

TEST_P(AnItemOnTheWire, IsToldUnknownNotUntried)
{
    seed(0);
    auto const arguments = args(GetParam().command);
    c.context.state.device->try_lock()->replace(std::make_unique<test::LeavingPlayer>(
        c.player, GetParam().request, kDone, calls_after_leaving, GetParam().reaching));
    auto const outcomes = c.ok(GetParam().command, arguments);

    ASSERT_EQ(outcomes.size(), kSongs);
    EXPECT_TRUE(fourth_changed(GetParam().command, outcomes[kDone]))
        << "the fixture never reached the change";
    for (std::size_t i = 0; i < kSongs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].value("result", ""), i < kDone    ? "changed"
                                                   : i == kDone ? "unknown"
                                                                : "not_tried");
        EXPECT_EQ(outcomes[i]["error"], i < kDone ? "" : i == kDone ? "设备已断开，结果未知" : "设备未连接");
    }
    EXPECT_LE(calls_after_leaving, 3u);
}

constexpr auto kAtTheCommit = test::LeavingPlayer::kAtTheCommit;

INSTANTIATE_TEST_SUITE_P(
    EveryBatch, AnItemOnTheWire,
    ::testing::Values(InFlight{"Strip", "batch_strip_songs", core::kOpRioOvwrt, kAtTheCommit},
                      InFlight{"Slug", "batch_slug_songs", core::kOpRioOvwrt, kAtTheCommit},
                      InFlight{"Repair", "repair_selected_encoding", core::kOpRioOvwrt, kAtTheCommit},
                      InFlight{"Upload", "upload_song_batch", core::kOpRioWrite, kAtTheCommit},
                      // the request, the player's start packet, the record naming the file: deleted
                      InFlight{"Delete", "delete_song", core::kOpRioDel, 3}),
    [](auto const& test) { return std::string(test.param.name); });

// The batches over every song list both units first. Pulled out as the player reads a unit's
// records, the batch answers each unit it could not list as an item not tried, so the page tells a
// cut batch, never a finished one that found nothing; the scan for broken titles fails.
struct AllSongsBatch {
    char const* name;
    char const* command;
    char const* args;
};

constexpr std::size_t kWholeUnit = static_cast<std::size_t>(-1);

struct ListingCut {
    char const* name;
    std::size_t records_read;   // the record reads that reach the player before it goes; or kWholeUnit
    std::size_t units_not_listed;
};

class AllSongsListingCut : public BatchPlayerLost,
                           public ::testing::WithParamInterface<std::tuple<AllSongsBatch, ListingCut>> {};

TEST_P(AllSongsListingCut, AnswersAUnitNotListedAsNotTried)
{
    auto const& [batch, cut] = GetParam();
    c.player->seed(1, test::song(1, 1, "卡 1 [MV]"));
    seed(0);
    leave_at_record(cut.records_read == kWholeUnit ? unit_reads() : cut.records_read);
    auto const outcomes = c.ok(batch.command, batch.args);

    ASSERT_FALSE(outcomes.empty()) << "an empty success";
    std::size_t unit_items = 0;
    for (auto const& outcome : outcomes) {
        SCOPED_TRACE(outcome.dump());
        EXPECT_EQ(outcome["result"], "not_tried");
        EXPECT_EQ(outcome["error"], "设备未连接");
        if (outcome["file_no"] == 0) ++unit_items;
    }
    EXPECT_EQ(unit_items, cut.units_not_listed);
    // unit 0 listed whole: each of its songs is an item of its own
    if (cut.units_not_listed == 1) {
        EXPECT_EQ(outcomes.size(), kSongs + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryListingBatch, AllSongsListingCut,
    ::testing::Combine(
        ::testing::Values(AllSongsBatch{"Slug", "batch_slug_all_songs", "{}"},
                          AllSongsBatch{"Strip", "batch_strip_all_songs", R"({"customWords": []})"},
                          AllSongsBatch{"Repair", "repair_all_songs_encoding", "{}"}),
        ::testing::Values(ListingCut{"InTheFirstUnit", 3, 2}, ListingCut{"InTheCard", kWholeUnit, 1})),
    [](auto const& test) {
        return std::string(std::get<0>(test.param).name) + std::get<1>(test.param).name;
    });

TEST_F(BatchPlayerLost, TheScanForBrokenTitlesFailsWhenTheCardCannotBeListed)
{
    c.player->seed(1, test::song(1, 1, "卡 1"));
    seed(0);
    leave_at_record(unit_reads());
    auto const answer = c.call("preview_repair_encoding", "{}");
    EXPECT_FALSE(answer.ok) << answer.value;
}

}   // namespace
}   // namespace sablo::commands
