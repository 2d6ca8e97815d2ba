#pragma once
#include <cstdint>
#include <functional>

namespace sablo::core {

// (bytes done, bytes in all), called after each transferred block on the caller's task.
using ProgressCallback = std::function<void(std::uint32_t done, std::uint32_t total)>;

}   // namespace sablo::core
