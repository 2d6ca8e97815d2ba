#include <numeric>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/test/leaving_player.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;
using test::PlayerCommands;
using ::testing::StartsWith;

// An SD card with songs 1 to 30 in slots 1 to 30 and one song in the internal memory.
class DeleteListedSongs : public ::testing::Test {
protected:
    void SetUp() override
    {
        c.player->set_total(1, sim::kDefaultTotal);
        c.player->seed(0, test::song(1, 1, "Inside"));
        for (std::uint16_t n = 1; n <= 30; ++n)
            c.player->seed(1, test::song(n, n, fmt::format("Card {}", n)));
        c.open();
        listed = c.ok("list_songs", R"({"memUnit": 1})");
    }

    // The batch delete of the listed songs numbered first to last.
    std::string songs(std::uint32_t first, std::uint32_t last) const
    {
        auto items = ordered_json::array();
        for (auto const& song : listed) {
            auto const file_no = song["file_no"].get<std::uint32_t>();
            if (file_no < first || file_no > last) continue;
            items.push_back({{"fileNo", file_no},
                             {"memUnit", 1},
                             {"name", song["name"]},
                             {"title", song["title"]},
                             {"size", song["size"]}});
        }
        return ordered_json{{"songs", items}}.dump();
    }

    std::size_t record_reads() const
    {
        std::size_t reads = 0;
        for (auto const& call : c.player->trace())
            if (call.kind == sim::CallKind::ControlIn && call.setup.request == core::kRioFileI) ++reads;
        return reads;
    }

    std::vector<std::uint64_t> progress() const
    {
        std::vector<std::uint64_t> currents;
        for (auto const& event : c.recorder.events()) {
            if (event.name != "delete-progress") continue;
            EXPECT_EQ(event.payload["total"], 20);
            currents.push_back(event.payload["current"].get<std::uint64_t>());
        }
        return currents;
    }

    PlayerCommands c;
    ordered_json listed;
};

// Twenty songs go under one hold of the player, for a few reads of each unit instead of a read of
// both per song, and the page hears how far it is after each.
TEST_F(DeleteListedSongs, FreesThemTogetherAndTellsHowFar)
{
    c.player->clear_trace();
    c.ok("list_songs", R"({"memUnit": 0})");
    c.ok("get_storage", R"({"memUnit": 1})");
    c.now += std::chrono::seconds(20);
    c.ok("list_songs", R"({"memUnit": 1})");
    auto const one_read_of_each = record_reads();
    c.player->clear_trace();
    int holds = 0;
    c.context.state.device->set_lock_hook([&holds]() -> asio::awaitable<void> {
        ++holds;
        co_return;
    });

    auto const answer = c.ok("delete_song", songs(6, 25));
    c.context.state.device->set_lock_hook({});

    ASSERT_EQ(answer.size(), 20u);
    for (std::size_t i = 0; i < answer.size(); ++i) {
        EXPECT_EQ(answer[i]["file_no"], 6 + i);
        EXPECT_EQ(answer[i]["mem_unit"], 1);
        EXPECT_EQ(answer[i]["success"], true) << answer[i]["error"];
    }
    EXPECT_EQ(c.player->files(1).size(), 10u);
    EXPECT_TRUE(c.player->find(1, 5).has_value());
    EXPECT_FALSE(c.player->find(1, 6).has_value());
    EXPECT_TRUE(c.player->find(1, 26).has_value());
    EXPECT_EQ(holds, 1);
    EXPECT_LE(record_reads(), 3 * one_read_of_each);
    std::vector<std::uint64_t> expected(21);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(progress(), expected);
    EXPECT_FALSE(c.cached(1));
}

// A failed delete half way costs only its own song: every song gets its outcome, so the page can
// count both, and the progress still reaches the end.
TEST_F(DeleteListedSongs, AFailureHalfWayIsCountedAndTheRestGoOn)
{
    // the record of a delete is the only bulk write of this batch: the third song's fails
    c.player->inject(
        {.effect = sim::Fault::Effect::TransportError, .nth = 3, .kind = sim::CallKind::BulkOut});
    auto const answer = c.ok("delete_song", songs(6, 25));

    ASSERT_EQ(answer.size(), 20u);
    std::size_t failed = 0;
    for (auto const& outcome : answer)
        if (!outcome["success"].get<bool>()) ++failed;
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(answer[2]["success"], false);
    EXPECT_THAT(answer[2]["error"].get<std::string>(), StartsWith("USB transport error: "));
    EXPECT_TRUE(c.player->find(1, 8).has_value());
    EXPECT_EQ(c.player->files(1).size(), 11u);
    EXPECT_EQ(progress().back(), 20u);
}

// A player pulled out half way ends the batch at once; the songs it confirmed deleted are told as
// gone, every other as not deleted.
TEST_F(DeleteListedSongs, APlayerPulledOutHalfWayEndsItAndTellsWhichWent)
{
    std::size_t calls_after_leaving = 0;
    c.context.state.device->try_lock()->replace(
        std::make_unique<test::LeavingPlayer>(c.player, core::kOpRioDel, 3, calls_after_leaving));
    auto const answer = c.ok("delete_song", songs(6, 25));

    ASSERT_EQ(answer.size(), 20u);
    for (std::size_t i = 0; i < answer.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answer[i]["success"], i < 3);
        EXPECT_EQ(answer[i]["error"], i < 3 ? "" : "设备未连接");
    }
    EXPECT_EQ(c.player->files(1).size(), 27u);
    EXPECT_FALSE(c.player->find(1, 8).has_value());
    EXPECT_TRUE(c.player->find(1, 9).has_value());
    // at most the call under way when it left reaches the gone player
    EXPECT_LE(calls_after_leaving, 1u);
    EXPECT_EQ(progress().back(), 20u);
}

// With the player gone before the batch could read it, each song still answers, with why.
TEST_F(DeleteListedSongs, AFailedReadAnswersEverySongWithTheReason)
{
    c.player->script_status(core::kRioFileI, {0x00, 0x00, 0x00, 0x00});
    auto const answer = c.ok("delete_song", songs(6, 7));
    ASSERT_EQ(answer.size(), 2u);
    for (auto const& outcome : answer) {
        EXPECT_EQ(outcome["success"], false);
        EXPECT_THAT(outcome["error"].get<std::string>(), StartsWith("device error: send_command(0x69"));
    }
    EXPECT_EQ(c.player->files(1).size(), 30u);
}

}   // namespace
}   // namespace sablo::commands
