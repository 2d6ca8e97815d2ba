#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace sablo::core {

inline constexpr std::uint32_t kId3v2SizeLimit = 0x1000000;   // largest declared size taken as a tag

// The ten bytes that open a leading ID3v2 tag.
struct Id3v2Header {
    std::uint8_t version = 0;   // the major version: 2, 3 or 4; any other is read as 3
    std::uint8_t flags = 0;
    std::uint64_t body_size = 0;   // the bytes between the header and the footer
    bool footed = false;           // a footer follows the body

    bool unsynchronised() const noexcept { return (flags & 0x80) != 0; }
    // In v2.2 the same bit marks a compressed tag instead.
    bool extended() const noexcept { return version != 2 && (flags & 0x40) != 0; }
    // The bytes the tag takes at the start of the file: header, body and footer.
    std::uint64_t tag_size() const noexcept { return 10 + body_size + (footed ? 10 : 0); }
};

// The header of a tag that opens `head`, the first bytes of a file of data_size bytes; empty when
// there is none. A size above the limit, or a tag that runs past the end of the data, counts as no
// tag, so nothing reads beyond the data. A footer the header announces counts only where `head`
// shows one; a head too short to show it is taken at the header's word.
std::optional<Id3v2Header> read_id3v2_header(std::span<std::uint8_t const> head, std::uint64_t data_size);

// The same for the whole data.
std::optional<Id3v2Header> read_id3v2_header(std::span<std::uint8_t const> data);

// The leading bytes of the file that its tag takes and that are not sent; 0 without a tag.
std::uint64_t id3v2_tag_size(std::span<std::uint8_t const> head, std::uint64_t data_size);

// A number written in four 7-bit groups, the top bit of each byte ignored.
std::uint64_t syncsafe_number(std::span<std::uint8_t const> bytes);

}   // namespace sablo::core
