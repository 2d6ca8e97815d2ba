#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/protocol/requests.hpp"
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

    // The first songs done, the one under way when the player left failed with why, the rest not
    // tried: the text of a call made with no player.
    void expect_cut_short(ordered_json const& outcomes) const
    {
        ASSERT_EQ(outcomes.size(), kSongs);
        for (std::size_t i = 0; i < kSongs; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(outcomes[i]["success"], i < kDone);
            if (i == kDone) {
                EXPECT_THAT(outcomes[i]["error"].get<std::string>(), HasSubstr("NO_DEVICE"));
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

// A card that keeps the old title on a rewrite gets a new copy of each song, the old ones freed at
// the batch's end. Pulled out before that end, it holds both copies of the songs done: each says so.
TEST_F(BatchPlayerLost, ACardBatchTellsOfEverySongNowThereTwice)
{
    c.player->set_total(1, sim::kDefaultTotal);
    sim::Modes modes;
    modes.overwrite_ignores_title[1] = true;
    c.player->set_modes(modes);
    seed(1);
    leave_at(core::kOpRioWrite);
    auto const outcomes =
        c.ok("batch_strip_songs", fmt::format(R"({{"items": {}, "customWords": []}})", items(1)));

    ASSERT_EQ(outcomes.size(), kSongs);
    for (std::size_t i = 0; i < kDone; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i]["success"], false);
        EXPECT_THAT(outcomes[i]["error"].get<std::string>(), HasSubstr("两份"));
    }
    EXPECT_THAT(outcomes[kDone]["error"].get<std::string>(), HasSubstr("NO_DEVICE"));
    for (std::size_t i = kDone + 1; i < kSongs; ++i)
        EXPECT_EQ(outcomes[i]["error"], "设备未连接");
    EXPECT_EQ(c.player->files(1).size(), kSongs + kDone);
    EXPECT_LE(calls_after_leaving, 3u);
}

// An upload batch: the files sent are done, the one under way failed, the rest are not tried.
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

}   // namespace
}   // namespace sablo::commands
