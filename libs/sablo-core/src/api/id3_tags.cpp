#include "sablo/core/api/id3_tags.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "api/id3_text.hpp"
#include "api/id3v2_header.hpp"
#include "api/zlib_inflate.hpp"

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

// How a tag writes its frames' sizes: v2.4 defines 7-bit groups, but some taggers wrote plain numbers.
enum class FrameSizes { Plain, Syncsafe };

// v2.3 frame format flags
constexpr std::uint8_t kV23Compressed = 0x80;
constexpr std::uint8_t kV23Encrypted = 0x40;
constexpr std::uint8_t kV23Grouped = 0x20;

// What the frames of one tag may inflate to together: as much as one frame may.
constexpr std::uint64_t kInflatedPerTag = kLargestInflatedSize;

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

std::uint64_t frame_size(Bytes field, FrameSizes sizes)
{
    return sizes == FrameSizes::Syncsafe ? syncsafe_number(field) : read_be(field);
}

bool all_zero(Bytes bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool is_frame_id(Bytes id)
{
    return std::all_of(id.begin(), id.end(),
                       [](std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'); });
}

// Whether sizes read this way lead from each frame to the next, ending at padding or at the body's end.
bool frames_line_up(Bytes body, FrameLayout const& layout, FrameSizes sizes)
{
    std::uint64_t pos = 0;
    while (pos < body.size()) {
        // Zeros inside a frame can look like padding; padding is zeros up to the tag's end.
        if (all_zero(body.subspan(pos, std::min<std::uint64_t>(layout.id_size, body.size() - pos))))
            return all_zero(body.subspan(pos));
        if (pos + layout.header_size > body.size() || !is_frame_id(body.subspan(pos, layout.id_size)))
            return false;
        auto const field = body.subspan(pos + layout.id_size, layout.size_size);
        if (sizes == FrameSizes::Syncsafe &&
            std::any_of(field.begin(), field.end(), [](std::uint8_t b) { return b >= 0x80; }))
            return false;
        auto const length = frame_size(field, sizes);
        if (length > body.size() - pos - layout.header_size) return false;
        pos += layout.header_size + length;
    }
    return true;
}

// Sizes in 7-bit groups, unless only plain numbers line the frames up.
FrameSizes v24_frame_sizes(Bytes body, FrameLayout const& layout)
{
    if (!frames_line_up(body, layout, FrameSizes::Syncsafe) &&
        frames_line_up(body, layout, FrameSizes::Plain))
        return FrameSizes::Plain;
    return FrameSizes::Syncsafe;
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

// The text data of a v2.3 frame without the bytes its flags add; empty when it cannot be read. A
// compressed frame is inflated only within what the tag has left to inflate.
std::optional<std::vector<std::uint8_t>> v23_frame_data(Bytes data, std::uint8_t format,
                                                        std::uint64_t& inflation_left)
{
    if ((format & kV23Encrypted) != 0) return std::nullopt;
    bool const compressed = (format & kV23Compressed) != 0;
    // The added bytes come in the flags' order: the inflated size first, the group last.
    std::size_t const skip = (compressed ? 4 : 0) + ((format & kV23Grouped) != 0 ? 1 : 0);
    if (skip > data.size()) return std::nullopt;
    auto const text = data.subspan(skip);
    if (compressed) {
        auto const size = read_be(data.first(4));
        if (size > inflation_left) return std::nullopt;
        inflation_left -= size;
        return inflate_exactly(text, size);
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string* text_named(Id3Tags& tags, FrameLayout const& layout, Bytes id)
{
    if (is(id, layout.title)) return &tags.title;
    if (is(id, layout.artist)) return &tags.artist;
    if (is(id, layout.album)) return &tags.album;
    return nullptr;
}

// The frames of one text the walk met, still as the tag holds them, in the tag's order.
struct FramesOfText {
    struct Frame {
        Bytes raw;
        std::uint8_t format;
    };
    std::string* text;
    std::vector<Frame> frames;
};

Id3Tags walk_frames(Id3v2Header const& header, Bytes body)
{
    auto const& layout = header.version == 2 ? kThreeLetterFrames : kFourLetterFrames;
    auto const sizes = header.version == 4 ? v24_frame_sizes(body, layout) : FrameSizes::Plain;
    Id3Tags tags;
    // A later frame replaces an earlier one, so frames are decoded from the last back to the first
    // readable one: a tag repeating a compressed frame thousands of times is then read in the time
    // its bytes take, and a later copy that cannot be read (encrypted, empty, or text that decodes
    // to nothing readable) leaves the earlier text. With no readable copy, the last decoded stays.
    std::vector<FramesOfText> met;
    std::uint64_t pos = 0;
    // stop where not even a whole frame header is left
    while (pos + layout.header_size <= body.size()) {
        auto const id = body.subspan(pos, layout.id_size);
        if (all_zero(id)) break;   // padding
        auto const length = frame_size(body.subspan(pos + layout.id_size, layout.size_size), sizes);
        if (pos + layout.header_size + length > body.size()) break;
        auto const raw = body.subspan(pos + layout.header_size, length);
        auto const format = body[pos + layout.header_size - 1];   // the second flag byte; v2.2 has none
        pos += layout.header_size + length;

        auto* const text = text_named(tags, layout, id);
        if (text == nullptr) continue;
        auto same = std::find_if(met.begin(), met.end(), [&](auto const& m) { return m.text == text; });
        if (same == met.end()) same = met.insert(met.end(), {text, {}});
        same->frames.push_back({raw, format});
    }
    auto inflation_left = kInflatedPerTag;
    for (auto const& [text, frames] : met) {
        std::optional<std::string> last_decoded;
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
            auto const data =
                header.version == 2
                    ? std::optional(std::vector<std::uint8_t>(frame->raw.begin(), frame->raw.end()))
                : header.version == 4 ? v24_frame_data(frame->raw, frame->format, header.unsynchronised())
                                      : v23_frame_data(frame->raw, frame->format, inflation_left);
            if (!data) continue;
            auto decoded = decode_id3_text(*data);
            if (readable_text(decoded)) {
                last_decoded = std::move(decoded);
                break;
            }
            if (!last_decoded) last_decoded = std::move(decoded);
        }
        if (last_decoded) *text = std::move(*last_decoded);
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
