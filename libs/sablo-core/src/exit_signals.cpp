#include "sablo/core/exit_signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "sablo/core/platform.hpp"

namespace sablo::core {
namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Lock-free, so safe in a handler; atomic, because two signals can be handled on two threads at
// once, and only one of them may be the first.
std::atomic<bool> g_asked{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int g_ends[2] = {-1, -1};

sigset_t exit_signal_set()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int const signal : kExitSignals)
        sigaddset(&signals, signal);
    return signals;
}

extern "C" void on_exit_signal(int signal)
{
    int const saved = errno;
    if (g_asked.exchange(true)) {
        // The quit under way is not waited for: the default action ends the process once this
        // handler returns, as the signal is blocked until then.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    } else {
        char const byte = static_cast<char>(signal);
        [[maybe_unused]] auto const written = ::write(g_ends[1], &byte, 1);
    }
    errno = saved;
}

}   // namespace

int watch_exit_signals()
{
    static std::once_flag installed;
    static int result = -1;
    std::call_once(installed, [] {
        if (pipe_closed_on_exec(g_ends) != 0) return;
        ::fcntl(g_ends[1], F_SETFL, ::fcntl(g_ends[1], F_GETFL) | O_NONBLOCK);
        struct sigaction action = {};
        action.sa_handler = on_exit_signal;
        action.sa_flags = SA_RESTART;
        action.sa_mask = exit_signal_set();
        for (int const signal : kExitSignals)
            ::sigaction(signal, &action, nullptr);
        result = g_ends[0];
    });
    return result;
}

void block_exit_signals_on_this_thread()
{
    sigset_t const signals = exit_signal_set();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}   // namespace sablo::core
