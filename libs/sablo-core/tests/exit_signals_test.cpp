#include "sablo/core/exit_signals.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace sablo::core {
namespace {

// Each runs in a child of its own, as the handlers are the process's. The first signal leaves the
// process running with the signal's number to read; the second ends it as the signal's default.
struct Pair {
    int first;
    int second;
};

class ExitSignals : public ::testing::TestWithParam<Pair> {};

TEST_P(ExitSignals, TheFirstIsToldOnTheDescriptorAndTheSecondEndsTheProcess)
{
    auto const [first, second] = GetParam();
    EXPECT_EXIT(
        {
            int const descriptor = watch_exit_signals();
            if (descriptor < 0 || watch_exit_signals() != descriptor) std::_Exit(2);
            std::raise(first);
            char told = 0;
            if (::read(descriptor, &told, 1) != 1) std::_Exit(3);
            std::fprintf(stderr, "told %d\n", told);
            std::raise(second);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(second), "told " + std::to_string(first));
}

INSTANTIATE_TEST_SUITE_P(, ExitSignals,
                         ::testing::Values(Pair{SIGTERM, SIGTERM}, Pair{SIGINT, SIGINT}, Pair{SIGHUP, SIGHUP},
                                           Pair{SIGTERM, SIGHUP}));

}   // namespace
}   // namespace sablo::core
