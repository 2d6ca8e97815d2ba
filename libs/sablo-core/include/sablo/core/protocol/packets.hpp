#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sablo::core {

inline constexpr std::size_t kPacketSize = 64;     // every bulk packet, both directions
inline constexpr std::size_t kBlockSize = 16384;   // one data block of a transfer

// Table of the player's block checksum. The polynomial is used as written, not bit-reversed,
// so this is not the common CRC-32 table.
inline constexpr std::array<std::uint32_t, 256> kChecksumTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0x04C11DB7u : c >> 1;
        table[i] = c;
    }
    return table;
}();

// Name of the magic at the start of a packet of any length; unknown bytes come back as lossy
// UTF-8 without trailing NULs.
std::string parse_magic(std::span<std::uint8_t const> packet);

// Throws SabloError (MagicMismatch) naming the expected magic with its context and the raw bytes.
void expect_magic(std::span<std::uint8_t const> packet, std::string_view expected, std::string_view context);

// Checksum of one data block; callers pass whole 16384-byte blocks, the last one zero-padded.
std::uint32_t block_checksum(std::span<std::uint8_t const> block);

// A 64-byte host packet: the magic, then `word` big-endian at bytes 8-11, zeros elsewhere.
// "CRIODATA" carries the block checksum there; "CRIOINFO" and "CRIOABRT" carry 0.
std::vector<std::uint8_t> build_host_packet(std::string_view magic, std::uint32_t word = 0);

}   // namespace sablo::core
