#include "sablo/commands/exit_gate.hpp"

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

void ExitGate::request_stop()
{
    // under the mutex, so a batch entering after this sees it at its first boundary
    std::lock_guard hold(mutex_);
    stopping_.store(true, std::memory_order_release);
}

bool ExitGate::wait_until_idle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock hold(mutex_);
    return idle_.wait_until(hold, deadline, [this] { return held_ == 0; });
}

void ExitGate::leave()
{
    std::lock_guard hold(mutex_);
    if (--held_ == 0) idle_.notify_all();
}

}   // namespace sablo::commands
