#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

#include "sablo/core/api/handshake.hpp"

namespace sablo::core {

// The wall clock in whole seconds since 1970-01-01 UTC, cut to the record's 32 bits; nullopt when
// the clock reads earlier than that.
inline std::optional<std::uint32_t> unix_seconds(WallClock const& now)
{
    auto const since_epoch = (now ? now() : std::chrono::system_clock::now()).time_since_epoch();
    if (since_epoch < std::chrono::system_clock::duration::zero()) return std::nullopt;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}   // namespace sablo::core
