#include "sablo/audio/mp3_info.hpp"

#include <gmock/gmock.h>

#include <array>
#include <vector>

namespace sablo::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Header = std::array<std::uint8_t, 4>;

// `count` frames of `length` bytes, each starting with `header`, the body filled with a byte
// that can never start a header.
Bytes frames(Header header, std::size_t length, std::size_t count)
{
    Bytes out;
    out.reserve(length * count);
    for (std::size_t k = 0; k < count; ++k) {
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), length - header.size(), 0x55);
    }
    return out;
}

Bytes id3_header(std::array<std::uint8_t, 4> size_bytes)
{
    return {'I', 'D', '3', 4, 0, 0, size_bytes[0], size_bytes[1], size_bytes[2], size_bytes[3]};
}

Bytes concat(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ParseMp3Info, MeasuresFrameChainsOfEachKind)
{
    struct Case {
        char const* name;
        Bytes data;
        Mp3Info expected;
    };
    Bytes tagged = id3_header({0x00, 0x00, 0x02, 0x01});
    // The tag body holds a valid header: skipping the tag must keep it from being counted.
    Bytes tag_body(257, 0);
    tag_body[0] = 0xFF, tag_body[1] = 0xFF, tag_body[2] = 0xC4, tag_body[3] = 0x00;
    tagged = concat(concat(tagged, tag_body), frames({0xFF, 0xFB, 0x90, 0x00}, 417, 1000));

    std::vector<Case> const cases = {
        {"mpeg1_layer3", frames({0xFF, 0xFB, 0x90, 0x00}, 417, 1000), {26, 44100, 128, 3, 2}},
        {"behind_id3_tag", tagged, {26, 44100, 128, 3, 2}},
        {"mpeg2_layer3_mono", frames({0xFF, 0xF3, 0x80, 0xC0}, 208, 1000), {26, 22050, 64, 3, 1}},
        {"mpeg2_layer2", frames({0xFF, 0xF5, 0x80, 0x00}, 417, 1000), {52, 22050, 64, 2, 2}},
        // 8,000 µs each: 125 frames make exactly one second.
        {"mpeg1_layer1", frames({0xFF, 0xFF, 0xC4, 0x00}, 384, 125), {1, 48000, 384, 1, 2}},
        // 1152 samples at 8000 Hz: 144,000 µs per frame, 576 samples for Layer III of MPEG 2.5.
        {"mpeg25_layer3", frames({0xFF, 0xE3, 0x18, 0x00}, 72000 * 8 / 8000, 100), {7, 8000, 8, 3, 2}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_mp3_info(c.data), c.expected);
    }
}

TEST(ParseMp3Info, FindsNothingWithoutAnAcceptableHeader)
{
    std::vector<Bytes> const cases = {
        {},
        {0xFF, 0xFB, 0x90},         // three bytes: no room for a header
        {0xFF, 0xEB, 0x90, 0x00},   // reserved version
        {0xFF, 0xF9, 0x90, 0x00},   // reserved layer
        {0xFF, 0xFB, 0x00, 0x00},   // free-format bit rate
        {0xFF, 0xFB, 0xF0, 0x00},   // bit-rate index 15
        {0xFF, 0xFB, 0x9C, 0x00},   // sample-rate index 3
        {0xFF, 0xDB, 0x90, 0x00},   // broken sync
        Bytes(4096, 0x55),
    };
    for (auto const& data : cases) {
        SCOPED_TRACE(testing::PrintToString(data));
        EXPECT_EQ(parse_mp3_info(data), std::nullopt);
    }
}

TEST(ParseMp3Info, SlidesOverJunkAndCountsACutLastFrame)
{
    // One lone header in junk, cut short by the end of the data: counted, under a second.
    auto const lone = concat(Bytes(100, 0x55), {0xFF, 0xF3, 0x80, 0xC0});
    EXPECT_EQ(parse_mp3_info(lone), (Mp3Info{0, 22050, 64, 3, 1}));

    // Junk between frames is skipped; the bit rate reported is the first frame's even though
    // the later frames differ, and each frame's own length keeps the chain in step.
    Bytes mixed = frames({0xFF, 0xFB, 0x90, 0x00}, 417, 500);   // 128 kbit/s
    mixed.insert(mixed.end(), 33, 0x00);
    mixed = concat(mixed, frames({0xFF, 0xFB, 0xA0, 0x00}, 522, 500));   // 160 kbit/s, 522 bytes
    auto const info = parse_mp3_info(mixed);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bit_rate, 128u);
    EXPECT_EQ(info->duration, 26u);   // 1000 × 26,122 µs

    // A padded frame is one byte longer; the next header sits right after it.
    Bytes padded = frames({0xFF, 0xFB, 0x92, 0x00}, 418, 1000);
    EXPECT_EQ(parse_mp3_info(padded), (Mp3Info{26, 44100, 128, 3, 2}));
}

TEST(ParseMp3Info, TagThatCannotBeSkippedIsScannedAsAudio)
{
    auto const audio = frames({0xFF, 0xFB, 0x90, 0x00}, 417, 1000);
    // Declared size 1000 in a shorter file: no tag, so scanning starts at byte 0 and still finds
    // the frames (the "ID3" bytes are junk to the scan) rather than reading past the end.
    auto short_tag = concat(id3_header({0x00, 0x00, 0x07, 0x68}), Bytes(20, 0));
    short_tag = concat(short_tag, Bytes{0xFF, 0xFB, 0x90, 0x00});
    EXPECT_EQ(parse_mp3_info(short_tag), (Mp3Info{0, 44100, 128, 3, 2}));

    // Declared size above 16 MiB: not skipped.
    auto const huge = concat(id3_header({0x08, 0x00, 0x00, 0x01}), audio);
    EXPECT_EQ(parse_mp3_info(huge), (Mp3Info{26, 44100, 128, 3, 2}));

    // Top bits of the size bytes are masked off: 80 80 80 8A is size 10.
    auto masked =
        concat(id3_header({0x80, 0x80, 0x80, 0x8A}), Bytes{0xFF, 0xFF, 0xC4, 0x00, 0, 0, 0, 0, 0, 0});
    masked = concat(masked, audio);
    EXPECT_EQ(parse_mp3_info(masked), (Mp3Info{26, 44100, 128, 3, 2}));
}

}   // namespace
}   // namespace sablo::audio
