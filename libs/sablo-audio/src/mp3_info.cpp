/*
 * Adds up a stream's playing time from its frame headers. The scan begins at the audio start,
 * moves one byte at a time until four bytes read as a header, then jumps by the length computed
 * from that header. The first frame supplies the coding parameters, and each frame adds its
 * microseconds to the total.
 */
#include "sablo/audio/mp3_info.hpp"

#include <array>

namespace sablo::audio {
namespace {

// The values index the rows of kSampleRates, so both must keep the same order.
enum class Version { Mpeg1, Mpeg2, Mpeg25 };

struct Frame {
    std::uint32_t bit_rate;      // kbit/s
    std::uint32_t sample_rate;   // Hz
    std::uint32_t length;        // bytes, header included
    std::uint32_t micros;        // playing time
    std::uint8_t layer;
    std::uint8_t channels;
};

// kbit/s by index 1-14 (index 0 unused).
constexpr std::array<std::array<std::uint16_t, 15>, 3> kMpeg1BitRates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},   // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},      // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},       // Layer III
}};
constexpr std::array<std::array<std::uint16_t, 15>, 2> kMpeg2BitRates = {{
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},   // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},        // Layers II and III
}};
constexpr std::array<std::array<std::uint32_t, 3>, 3> kSampleRates = {{
    {44100, 48000, 32000},   // MPEG-1
    {22050, 24000, 16000},   // MPEG-2
    {11025, 12000, 8000},    // MPEG 2.5
}};

// Needs four readable bytes at h; the scan's loop condition ensures them.
std::optional<Frame> read_header(std::uint8_t const* h)
{
    // A header opens with eleven set bits: the whole first byte and the top three of the second.
    if (h[0] != 0xFF || h[1] < 0xE0) return std::nullopt;
    unsigned const version_bits = h[1] >> 3 & 0x3;
    unsigned const layer_bits = h[1] >> 1 & 0x3;
    unsigned const bit_rate_index = h[2] >> 4;
    unsigned const sample_rate_index = h[2] >> 2 & 0x3;
    // Reserved values and bit rate indexes without a table entry are refused, which also keeps the
    // lookups below in bounds.
    if (version_bits == 1 || layer_bits == 0 || bit_rate_index == 0 || bit_rate_index == 15 ||
        sample_rate_index == 3)
        return std::nullopt;

    auto const version = version_bits == 3   ? Version::Mpeg1
                         : version_bits == 2 ? Version::Mpeg2
                                             : Version::Mpeg25;
    // The layer bits count down: 3 is Layer I, 1 is Layer III.
    auto const layer = static_cast<std::uint8_t>(4 - layer_bits);
    std::uint32_t const bit_rate = version == Version::Mpeg1
                                       ? kMpeg1BitRates[layer - 1][bit_rate_index]
                                       : kMpeg2BitRates[layer == 1 ? 0 : 1][bit_rate_index];
    std::uint32_t const sample_rate = kSampleRates[static_cast<int>(version)][sample_rate_index];
    std::uint32_t const padding = h[2] >> 1 & 0x1;

    std::uint32_t length = 0;
    std::uint32_t samples = 0;
    if (layer == 1) {
        samples = 384;
        length = (12000 * bit_rate / sample_rate + padding) * 4;
    } else if (layer == 2 || version == Version::Mpeg1) {
        samples = 1152;
        // 128 kbit/s at 44100 Hz gives 417 bytes, or 418 with padding.
        length = 144000 * bit_rate / sample_rate + padding;
    } else {
        samples = 576;
        length = 72000 * bit_rate / sample_rate + padding;
    }
    // The product peaks at 1152000000, which fits 32 bits; at 44100 Hz that frame lasts 26122
    // microseconds.
    return Frame{bit_rate, sample_rate,
                 length,   samples * 1'000'000u / sample_rate,
                 layer,    static_cast<std::uint8_t>((h[3] >> 6) == 3 ? 1 : 2)};
}

// Where the audio starts: after a leading ID3v2 tag that fits in the data, else at 0. A tag that
// declares more bytes than there are is treated as no tag rather than skipped past the end.
std::size_t audio_start(std::span<std::uint8_t const> data)
{
    if (data.size() < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
    // Each size byte carries seven bits: 0, 0, 2, 1 means 2 * 128 + 1 = 257, so the audio starts
    // at 267 with the ten-byte tag header.
    std::size_t const size = std::size_t{data[6] & 0x7Fu} << 21 | std::size_t{data[7] & 0x7Fu} << 14 |
                             std::size_t{data[8] & 0x7Fu} << 7 | std::size_t{data[9] & 0x7Fu};
    if (size > 0x1000000 || size + 10 > data.size()) return 0;
    return size + 10;
}

}   // namespace

std::optional<Mp3Info> parse_mp3_info(std::span<std::uint8_t const> data)
{
    auto const audio = data.subspan(audio_start(data));
    std::size_t const n = audio.size();
    std::uint64_t frames = 0;
    std::uint64_t micros = 0;
    Mp3Info info;
    for (std::size_t i = 0; i + 4 <= n;) {
        auto const frame = read_header(audio.data() + i);
        if (!frame) {
            ++i;
            continue;
        }
        if (frames == 0) info = {0, frame->sample_rate, frame->bit_rate, frame->layer, frame->channels};
        ++frames;
        micros += frame->micros;
        // The smallest length is 24 bytes, so the scan always advances. A last frame cut short
        // still counts in full, and the loop condition then ends the scan.
        i += frame->length;
    }
    if (frames == 0) return std::nullopt;
    info.duration = static_cast<std::uint32_t>(micros / 1'000'000);
    return info;
}

}   // namespace sablo::audio
