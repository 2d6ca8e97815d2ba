#include <algorithm>
#include <string_view>

#include "api/id3_text.hpp"
#include "api/id3v2_size.hpp"
#include "protocol/text_codec.hpp"
#include "sablo/core/api/id3_tags.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::core {
namespace {

std::uint32_t read_be32(std::span<std::uint8_t const> bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

bool is(std::span<std::uint8_t const> bytes, std::string_view id)
{
    return std::equal(id.begin(), id.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}   // namespace

std::optional<std::uint64_t> id3v2_body_size(std::span<std::uint8_t const> head, std::uint64_t data_size)
{
    if (head.size() < 10 || data_size < 10 || !is(head, "ID3")) return std::nullopt;
    std::uint64_t const size = std::uint64_t{head[6] & 0x7Fu} << 21 | std::uint64_t{head[7] & 0x7Fu} << 14 |
                               std::uint64_t{head[8] & 0x7Fu} << 7 | std::uint64_t{head[9] & 0x7Fu};
    if (size > kId3v2SizeLimit || 10 + size > data_size) return std::nullopt;
    return size;
}

std::optional<std::uint64_t> id3v2_body_size(std::span<std::uint8_t const> data)
{
    return id3v2_body_size(data, data.size());
}

Id3Tags read_id3_tags(std::span<std::uint8_t const> data)
{
    Id3Tags tags;
    auto const declared = id3v2_body_size(data);
    if (!declared || *declared < 10) return tags;
    std::uint64_t const size = *declared;
    auto const body = data.subspan(10, size);
    std::uint64_t pos = 0;
    for (;;) {
        auto const id = body.subspan(pos, 4);
        if (std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; })) break;   // padding
        std::uint64_t const length = read_be32(body.subspan(pos + 4, 4));
        if (pos + 10 + length > size) break;
        auto const frame = body.subspan(pos + 10, length);
        if (is(id, "TIT2"))
            tags.title = decode_id3_text(frame);
        else if (is(id, "TPE1"))
            tags.artist = decode_id3_text(frame);
        else if (is(id, "TALB"))
            tags.album = decode_id3_text(frame);
        if (pos + length + 20 > size) break;   // not even a whole frame header follows
        pos += 10 + length;
    }
    return tags;
}

std::string decode_id3_text(std::span<std::uint8_t const> frame_data)
{
    if (frame_data.empty() || frame_data[0] > 3) return {};
    auto const encoding = frame_data[0];
    auto text = frame_data.subspan(1);
    if (encoding == 0 || encoding == 3) {
        auto const end = std::find(text.begin(), text.end(), std::uint8_t{0});
        return text::lossy_utf8(text.first(static_cast<std::size_t>(end - text.begin())));
    }
    bool little_endian = encoding == 1;
    // A byte-order mark picks the order and is not part of the text; without one, encoding 1
    // reads least significant byte first.
    if (encoding == 1 && text.size() >= 2) {
        if (text[0] == 0xFF && text[1] == 0xFE) {
            text = text.subspan(2);
        } else if (text[0] == 0xFE && text[1] == 0xFF) {
            little_endian = false;
            text = text.subspan(2);
        }
    }
    std::u16string units;
    units.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        auto const unit = little_endian ? static_cast<char16_t>(text[i] | text[i + 1] << 8)
                                        : static_cast<char16_t>(text[i] << 8 | text[i + 1]);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return codec::utf16_to_utf8(units);
}

}   // namespace sablo::core
