#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sablo::core {

inline constexpr std::size_t kRioMemSize = 256;

// The player's storage record of one memory unit; total 0 means the unit is absent.
struct RioMem {
    std::string label_64{};
    std::string label_192{};
    std::uint32_t total = 0;
    std::uint32_t used = 0;
    std::uint32_t free = 0;
    std::uint32_t opaque_28 = 0;

    // "{used}MB used / {free}MB free / {total}MB total", one decimal each.
    std::string format_size() const;

    friend bool operator==(RioMem const&, RioMem const&) = default;
};

// Throws SabloError (Parse) for fewer than 256 bytes; bytes after the record are ignored.
RioMem parse_rio_mem(std::span<std::uint8_t const> bytes);

// "512B", "1.5KB", "5120.0MB": the short byte count of the free-space message.
std::string format_bytes(std::uint64_t count);

}   // namespace sablo::core
