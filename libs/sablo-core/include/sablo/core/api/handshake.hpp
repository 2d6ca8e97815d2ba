#pragma once
#include <chrono>
#include <functional>

#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The fixed start sequence for a freshly opened player: 13 control requests, the clock set to
// the host's UTC seconds, 6 packet reads. Replies are not examined; the first transport failure
// ends it. `now` replaces the system clock in tests.
asio::awaitable<void> init_device(Transport& transport, WallClock now = {});

}   // namespace sablo::core
