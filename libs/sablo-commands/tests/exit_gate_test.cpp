#include "sablo/commands/exit_gate.hpp"

#include <future>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

#include "sablo/usb/usb_transport.hpp"

namespace sablo::commands {
namespace {

using Clock = std::chrono::steady_clock;

// The shell's thread waits while a batch on a runtime thread holds its pass; the wait ends when the
// batch lets go, never before, and a past deadline answers at once.
TEST(ExitGate, TheExitWaitsForEveryPassAcrossThreads)
{
    ExitGate gate;
    EXPECT_TRUE(gate.wait_until_idle(Clock::now()));

    std::promise<void> entered;
    std::promise<void> release;
    std::promise<bool> saw_stop;
    std::thread batch([&] {
        auto const pass = gate.enter();
        entered.set_value();
        release.get_future().wait();
        saw_stop.set_value(pass.stopping());
    });
    entered.get_future().wait();
    gate.request_stop();
    EXPECT_FALSE(gate.wait_until_idle(Clock::now()));   // a deadline already past
    release.set_value();
    EXPECT_TRUE(gate.wait_until_idle(Clock::now() + std::chrono::hours(1)));
    batch.join();
    EXPECT_TRUE(saw_stop.get_future().get());

    // one that enters after the request is told to stop before its first item
    auto const late = gate.enter();
    EXPECT_TRUE(late.stopping());
}

TEST(ExitGate, APassMovedIsGivenBackOnce)
{
    ExitGate gate;
    {
        std::optional<ExitGate::Pass> first(gate.enter());
        auto const second = std::move(*first);
        first.reset();
        EXPECT_FALSE(gate.wait_until_idle(Clock::now()));
    }
    EXPECT_TRUE(gate.wait_until_idle(Clock::now()));
}

// A transfer to a player that stalls ends by its own limit, and the batch then ends as a cut one
// does: the exit waits longer than that, with room for the batch's last steps.
TEST(ExitGate, TheBoundOutlastsTheLongestTransferByAMargin)
{
    auto const longest = std::max(usb::kBulkTimeout, usb::kControlTimeout);
    EXPECT_GE(ExitGate::kBatchEndBound - longest, std::chrono::seconds(10));
}

// The process's status after the wait: the caller's own when every batch ended, one that says a
// batch was cut off when one still held its pass at the bound.
TEST(ExitGate, ABatchStillRunningAtTheBoundEndsTheProcessWithAStatusThatSaysSo)
{
    ExitGate gate;
    gate.request_stop();
    {
        auto const pass = gate.enter();
        EXPECT_EQ(gate.end_for_exit(Clock::now(), 0), kExitBatchCut);
    }
    EXPECT_NE(kExitBatchCut, 0);
    EXPECT_EQ(gate.end_for_exit(Clock::now(), 0), 0);
    EXPECT_EQ(gate.end_for_exit(Clock::now(), 7), 7);
}

}   // namespace
}   // namespace sablo::commands
