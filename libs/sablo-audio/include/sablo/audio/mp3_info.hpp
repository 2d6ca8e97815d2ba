#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace sablo::audio {

// Length and coding parameters of an MPEG audio stream; the parameters are the first frame's.
struct Mp3Info {
    std::uint32_t duration = 0;      // whole seconds, all frames
    std::uint32_t sample_rate = 0;   // Hz
    std::uint32_t bit_rate = 0;      // kbit/s
    std::uint8_t layer = 0;          // 1, 2 or 3
    std::uint8_t channels = 0;       // 1 for single channel, else 2

    friend bool operator==(Mp3Info const&, Mp3Info const&) = default;
};

// Scans a whole MP3 file held in memory, skipping a leading ID3v2 tag, without decoding it.
// Empty when no frame header is found; never fails, never allocates.
std::optional<Mp3Info> parse_mp3_info(std::span<std::uint8_t const> data);

}   // namespace sablo::audio
