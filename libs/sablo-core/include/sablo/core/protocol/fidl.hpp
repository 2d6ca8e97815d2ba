#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sablo/core/protocol/requests.hpp"

namespace sablo::core {

inline constexpr std::size_t kFidlHeaderSize = 12;
inline constexpr std::size_t kFidlEntrySize = 6;
inline constexpr std::uint32_t kFidlMaxCount = 0xFFFFFF;
inline constexpr std::uint32_t kRioNumInternalOffset = 0x4000;   // added for songs not on the SD card

// The number a playlist entry stores for a song.
constexpr std::uint32_t rio_num_of(std::uint32_t file_no, MemUnit mem_unit) noexcept
{
    return mem_unit == kSdCard ? file_no : file_no + kRioNumInternalOffset;
}

// One song of a playlist file.
struct PlaylistEntry {
    std::uint32_t rio_num = 0;              // only the low 24 bits are stored
    std::array<std::uint8_t, 3> sflags{};   // 00 00 01: the song lies on the other memory unit

    friend bool operator==(PlaylistEntry const&, PlaylistEntry const&) = default;
};

// Throws SabloError (Parse) for a short header, a bad magic, subtype or version. Reads
// min(count, whole entries present) entries.
std::vector<PlaylistEntry> parse_fidl(std::span<std::uint8_t const> content);

std::vector<std::uint8_t> serialize_fidl(std::span<PlaylistEntry const> entries);

// Parses, appends one entry and writes a fresh file; throws what parse_fidl throws.
std::vector<std::uint8_t> append_to_fidl(std::span<std::uint8_t const> content, std::uint32_t rio_num,
                                         std::array<std::uint8_t, 3> sflags);

}   // namespace sablo::core
