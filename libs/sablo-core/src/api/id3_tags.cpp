#include "sablo/core/api/id3_tags.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "api/id3_text.hpp"
#include "api/id3v2_header.hpp"

namespace sablo::core {
namespace {

using Bytes = std::span<std::uint8_t const>;

// Where a version keeps a frame's name and size, and the names of the texts read.
struct FrameLayout {
    std::size_t id_size;
    std::size_t size_size;
    std::size_t header_size;
    std::string_view title, artist, album;
};

constexpr FrameLayout kThreeLetterFrames{3, 3, 6, "TT2", "TP1", "TAL"};
constexpr FrameLayout kFourLetterFrames{4, 4, 10, "TIT2", "TPE1", "TALB"};

// v2.4 frame format flags
constexpr std::uint8_t kGrouped = 0x40;
constexpr std::uint8_t kCompressed = 0x08;
constexpr std::uint8_t kEncrypted = 0x04;
constexpr std::uint8_t kFrameUnsynchronised = 0x02;
constexpr std::uint8_t kDataLength = 0x01;

std::uint64_t read_be(Bytes bytes)
{
    std::uint64_t n = 0;
    for (auto const b : bytes)
        n = n << 8 | b;
    return n;
}

bool is(Bytes bytes, std::string_view id)
{
    return std::equal(id.begin(), id.end(), bytes.begin(), bytes.end(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// Takes out the zero a writer put after every 0xFF so that no player mistakes the tag for sound.
std::vector<std::uint8_t> resynchronised(Bytes bytes)
{
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0) ++i;
    }
    return out;
}

// The bytes an extended header takes at the start of the body; empty when it does not fit.
std::optional<std::uint64_t> extended_header_size(Id3v2Header const& header, Bytes body)
{
    if (body.size() < 4) return std::nullopt;
    // v2.3 counts the bytes after its size field, v2.4 the whole extended header
    auto const size = header.version == 4 ? syncsafe_number(body.first(4)) : read_be(body.first(4)) + 4;
    if (size < 4 || size > body.size()) return std::nullopt;
    return size;
}

// The text data of a v2.4 frame without the bytes its flags add; empty when it cannot be read.
std::optional<std::vector<std::uint8_t>> v24_frame_data(Bytes data, std::uint8_t format,
                                                        bool tag_unsynchronised)
{
    if ((format & (kCompressed | kEncrypted)) != 0) return std::nullopt;
    std::size_t const skip = ((format & kGrouped) != 0 ? 1 : 0) + ((format & kDataLength) != 0 ? 4 : 0);
    if (skip > data.size()) return std::nullopt;
    data = data.subspan(skip);
    if ((format & kFrameUnsynchronised) != 0 || tag_unsynchronised) return resynchronised(data);
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

std::string* text_named(Id3Tags& tags, FrameLayout const& layout, Bytes id)
{
    if (is(id, layout.title)) return &tags.title;
    if (is(id, layout.artist)) return &tags.artist;
    if (is(id, layout.album)) return &tags.album;
    return nullptr;
}

Id3Tags walk_frames(Id3v2Header const& header, Bytes body)
{
    auto const& layout = header.version == 2 ? kThreeLetterFrames : kFourLetterFrames;
    Id3Tags tags;
    std::uint64_t pos = 0;
    // stop where not even a whole frame header is left
    while (pos + layout.header_size <= body.size()) {
        auto const id = body.subspan(pos, layout.id_size);
        if (std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; })) break;   // padding
        auto const size_field = body.subspan(pos + layout.id_size, layout.size_size);
        std::uint64_t const length = header.version == 4 ? syncsafe_number(size_field) : read_be(size_field);
        if (pos + layout.header_size + length > body.size()) break;
        auto const raw = body.subspan(pos + layout.header_size, length);
        auto const format = body[pos + layout.header_size - 1];   // v2.4's second flag byte
        pos += layout.header_size + length;

        auto* const text = text_named(tags, layout, id);
        if (text == nullptr) continue;
        if (header.version != 4) {
            *text = decode_id3_text(raw);
        } else if (auto const data = v24_frame_data(raw, format, header.unsynchronised())) {
            *text = decode_id3_text(*data);
        }
    }
    return tags;
}

}   // namespace

Id3Tags read_id3_tags(Bytes data)
{
    auto const header = read_id3v2_header(data);
    if (!header) return {};
    // a compressed v2.2 tag: no way to decompress it was ever defined
    if (header->version == 2 && (header->flags & 0x40) != 0) return {};
    auto body = data.subspan(10, header->body_size);
    // v2.4 undoes it frame by frame
    std::vector<std::uint8_t> whole;
    if (header->unsynchronised() && header->version != 4) {
        whole = resynchronised(body);
        body = whole;
    }
    if (header->extended()) {
        auto const skip = extended_header_size(*header, body);
        if (!skip) return {};
        body = body.subspan(*skip);
    }
    return walk_frames(*header, body);
}

}   // namespace sablo::core
