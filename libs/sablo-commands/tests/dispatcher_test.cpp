/*
 * Checks what the dispatcher does without a player: it refuses unknown names, turns the page's
 * state into a tray tooltip and answers calls made at the same time. Calls go in as a name and
 * JSON text; what comes back is a reply, and for the tray also a tooltip kept by the recorder.
 */
#include <atomic>
#include <future>

#include <fmt/format.h>

#include <gmock/gmock.h>

#include "recording.hpp"

namespace sablo::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Dispatcher, RefusesNamesThatAreNoCommand)
{
    test::Commands commands;
    // Near misses on purpose: a lookup that ignored case, trimmed spaces or accepted a prefix
    // would let one of them through.
    for (std::string name :
         {"List_songs", "list_songs ", "list_song", "", "plugin:window|close", "run_syncs"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(commands.err(name), fmt::format("Command {} not found", name));
    }
}

TEST(TrayTooltip, FollowsConnectionAndTransfer)
{
    struct Case {
        std::string_view args;
        std::string_view tooltip;
    };
    // A transfer wins over the connection state, even at 0 of 2 with no device. A total of 0
    // counts as no transfer, so [0, 0] falls back to the connection, as null does.
    std::vector<Case> const cases = {
        {R"({"connected": true})", "sablo - 已连接 Rio S-Series"},
        {R"({"connected": false, "transferring": null})", "sablo - 未连接设备"},
        {R"({"connected": true, "transferring": [3, 10]})", "sablo - 正在传输 (3/10)"},
        {R"({"connected": false, "transferring": [0, 2]})", "sablo - 正在传输 (0/2)"},
        {R"({"connected": true, "transferring": [0, 0]})", "sablo - 已连接 Rio S-Series"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args);
        // Built anew for each case, so the recorder holds just the one tooltip.
        test::Commands commands;
        EXPECT_EQ(commands.ok("update_tray_tooltip", std::string(c.args)), nullptr);
        EXPECT_THAT(commands.recorder.tooltips(), ElementsAre(std::string(c.tooltip)));
    }
}

TEST(TrayTooltip, BadArgumentsLeaveTheTooltipAlone)
{
    test::Commands commands;
    EXPECT_EQ(commands.err("update_tray_tooltip", "{}"),
              "command update_tray_tooltip missing required key connected");
    EXPECT_EQ(
        commands.err("update_tray_tooltip", R"({"connected": true, "transferring": [1, 2, 3]})"),
        "invalid args `transferring` for command `update_tray_tooltip`: invalid length 3, expected fewer "
        "elements in array");
    EXPECT_THAT(commands.recorder.tooltips(), IsEmpty());
}

TEST(Dispatcher, RunsConcurrentCallsOnTheRuntime)
{
    test::Commands commands;
    // Sized before the first dispatch and never grown, because each callback keeps a reference to
    // its element.
    std::vector<std::promise<Reply>> replies(20);
    for (auto& reply : replies)
        commands.dispatcher.dispatch("is_connected", "{}",
                                     [&reply](Reply r) { reply.set_value(std::move(r)); });
    // Waiting starts only after all twenty calls are dispatched, so they can overlap.
    for (auto& reply : replies) {
        auto const r = reply.get_future().get();
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, "false");
    }
}

}   // namespace
}   // namespace sablo::commands
