/*
 * Reads and writes FIDL playlists: a header with magic, subtype, version and a count, then
 * fixed-size entries. Reading throws on a header it does not accept but tolerates a count that
 * disagrees with the data. Appending goes through both directions, so its result always has a
 * freshly built header.
 */
#include "sablo/core/protocol/fidl.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "sablo/core/error.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::core {
namespace {

// Little-endian: the bytes 40 42 0F give 0x0F4240, or 1000000. Nothing is checked here, so the
// caller must have three bytes at the offset.
std::uint32_t read_le24(std::span<std::uint8_t const> bytes, std::size_t offset)
{
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 |
           std::uint32_t{bytes[offset + 2]} << 16;
}

void write_le24(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 16);
}

// Compares as many bytes as the text has, so the span must be at least that long.
bool holds(std::span<std::uint8_t const> bytes, std::string_view text)
{
    return std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}   // namespace

std::vector<PlaylistEntry> parse_fidl(std::span<std::uint8_t const> content)
{
    // Comes before all else, as the fixed offsets read below are not bounds-checked.
    if (content.size() < kFidlHeaderSize)
        throw SabloError::short_fidl_header(content.size(), kFidlHeaderSize);
    if (!holds(content.first(4), "FIDL"))
        throw SabloError::fidl_field("magic", "FIDL", text::lossy_utf8(content.first(4)));
    if (!holds(content.subspan(4, 2), "ST"))
        throw SabloError::fidl_field("subtype", "ST", text::lossy_utf8(content.subspan(4, 2)));
    if (content[6] != 1 || content[7] != 0) throw SabloError::fidl_version(content[6], content[7], 1, 0);

    // Neither a count beyond the entries present nor bytes after the counted ones are an error.
    std::size_t const count = read_le24(content, 9);
    // The division drops an incomplete last entry. With a count of 5 and bytes for three and a
    // half entries, three are read.
    std::size_t const whole = (content.size() - kFidlHeaderSize) / kFidlEntrySize;
    std::vector<PlaylistEntry> entries;
    // Taking the smaller number also keeps a damaged count from reserving memory for millions of
    // entries.
    entries.reserve(std::min(count, whole));
    for (std::size_t i = 0; i < std::min(count, whole); ++i) {
        auto const entry = content.subspan(kFidlHeaderSize + i * kFidlEntrySize, kFidlEntrySize);
        entries.push_back({read_le24(entry, 0), {entry[3], entry[4], entry[5]}});
    }
    return entries;
}

std::vector<std::uint8_t> serialize_fidl(std::span<PlaylistEntry const> entries)
{
    // Zero-filled, so the header bytes not set below, among them the second version byte that
    // parsing requires to be 0, need no write.
    std::vector<std::uint8_t> content(kFidlHeaderSize + kFidlEntrySize * entries.size(), 0);
    std::span<std::uint8_t> const out{content};
    std::copy_n("FIDLST", 6, content.begin());
    content[6] = 1;
    write_le24(out, 9, static_cast<std::uint32_t>(entries.size() & kFidlMaxCount));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t const at = kFidlHeaderSize + kFidlEntrySize * i;
        // Three bytes hold the number, so bits above the low 24 are lost; the flags follow at
        // offset 3.
        write_le24(out, at, entries[i].rio_num);
        std::copy(entries[i].sflags.begin(), entries[i].sflags.end(), content.data() + at + 3);
    }
    return content;
}

// Rebuilds the whole file rather than patching it, so the count matches the entries kept and stray
// bytes after the counted ones are dropped. Content that parsing refuses, such as an empty buffer,
// throws here too.
std::vector<std::uint8_t> append_to_fidl(std::span<std::uint8_t const> content, std::uint32_t rio_num,
                                         std::array<std::uint8_t, 3> sflags)
{
    auto entries = parse_fidl(content);
    entries.push_back({rio_num, sflags});
    return serialize_fidl(entries);
}

}   // namespace sablo::core
