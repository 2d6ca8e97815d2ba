/*
 * Counts the work in progress so that an exiting application can wait for it. Entering hands out a
 * Pass whose destructor takes its count back, request_stop raises a flag that running work can
 * look at, and wait_until_idle sleeps until the count is zero or the deadline passes. The mutex
 * guards the count.
 */
#include "sablo/commands/exit_gate.hpp"

#include "commands/command_log.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/error.hpp"

namespace sablo::commands {

ExitGate::Pass::~Pass()
{
    if (gate_ != nullptr) gate_->leave();
}

ExitGate::Pass ExitGate::enter()
{
    std::lock_guard hold(mutex_);
    ++held_;
    return Pass(*this);
}

ExitGate::Pass ExitGate::enter_whole()
{
    auto pass = enter();
    // The count is taken before the flag is read, and the throw destroys the pass, which gives the
    // count back.
    if (pass.stopping()) throw core::SabloError::other(core::kQuitNotTried);
    return pass;
}

void ExitGate::request_stop()
{
    // under the mutex, so a batch entering after this sees it at its first boundary
    std::lock_guard hold(mutex_);
    stopping_.store(true, std::memory_order_release);
}

bool ExitGate::wait_until_idle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock hold(mutex_);
    // The condition is tested before the first sleep, so an idle gate answers true at once.
    return idle_.wait_until(hold, deadline, [this] { return held_ == 0; });
}

int ExitGate::end_for_exit(std::chrono::steady_clock::time_point deadline, int ended)
{
    if (wait_until_idle(deadline)) return ended;
    command_log().warn("exit: {}", kBatchCutAtExit);
    return kExitBatchCut;
}

void ExitGate::leave()
{
    std::lock_guard hold(mutex_);
    if (--held_ == 0) idle_.notify_all();
}

}   // namespace sablo::commands
