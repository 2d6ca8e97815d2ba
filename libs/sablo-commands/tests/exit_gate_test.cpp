#include "sablo/commands/exit_gate.hpp"

#include <future>
#include <optional>
#include <thread>

#include <gmock/gmock.h>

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

}   // namespace
}   // namespace sablo::commands
