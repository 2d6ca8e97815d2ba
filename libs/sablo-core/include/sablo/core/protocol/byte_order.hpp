/*
 * Turns four bytes at an offset into a 32-bit number and back, lowest byte first whatever the
 * host's own byte order.
 */
#pragma once
// Little-endian fields of the player's records.
#include <cstddef>
#include <cstdint>
#include <span>

namespace sablo::core {

// The caller makes sure that offset + 3 lies inside the span; the bytes 10 01 00 00 (hex) read as
// 0x110.
inline std::uint32_t read_le32(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

inline void write_le32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 16);
    bytes[offset + 3] = static_cast<std::uint8_t>(value >> 24);
}

}   // namespace sablo::core
