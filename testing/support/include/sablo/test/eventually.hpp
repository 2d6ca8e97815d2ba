#pragma once
#include <chrono>
#include <thread>

namespace sablo::test {

// Whether `done` comes true within about five seconds, asked every 10 ms: for what another
// thread finishes.
template <class F>
bool eventually(F done)
{
    using namespace std::chrono_literals;
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

}   // namespace sablo::test
