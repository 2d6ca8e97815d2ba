#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sablo::core {

// Beyond any text a tag frame holds, and small enough to take in one allocation without a thought.
inline constexpr std::uint64_t kLargestInflatedSize = 0x100000;

// The bytes a zlib stream holds, when they are exactly `size` bytes; empty when the stream is broken,
// holds another number of bytes, or `size` is above the limit.
std::optional<std::vector<std::uint8_t>> inflate_exactly(std::span<std::uint8_t const> stream,
                                                         std::uint64_t size);

}   // namespace sablo::core
