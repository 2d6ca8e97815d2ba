/*
 * Reads the tag header from the first bytes of a file and decides whether it counts as a tag. The
 * overload for whole data and the size query both go through the two-argument reader, so they
 * share its checks.
 */
#include "api/id3v2_header.hpp"

namespace sablo::core {
namespace {

constexpr std::uint8_t kFooterFlag = 0x10;

}   // namespace

std::uint64_t syncsafe_number(std::span<std::uint8_t const> bytes)
{
    // Needs at least four bytes; 00 00 02 01 gives 2 * 128 + 1 = 257.
    return std::uint64_t{bytes[0] & 0x7Fu} << 21 | std::uint64_t{bytes[1] & 0x7Fu} << 14 |
           std::uint64_t{bytes[2] & 0x7Fu} << 7 | std::uint64_t{bytes[3] & 0x7Fu};
}

std::optional<Id3v2Header> read_id3v2_header(std::span<std::uint8_t const> head, std::uint64_t data_size)
{
    if (head.size() < 10 || data_size < 10 || head[0] != 'I' || head[1] != 'D' || head[2] != '3')
        return std::nullopt;
    Id3v2Header header{head[3], head[5], syncsafe_number(head.subspan(6, 4))};
    if (header.body_size > kId3v2SizeLimit) return std::nullopt;
    if (header.version == 4 && (header.flags & kFooterFlag) != 0) {
        // Some taggers set the flag and write no footer: the sound starts right after the body.
        auto const at = 10 + header.body_size;
        // With a body of 20 the mark is sought at byte 30, so head needs 33 bytes; a shorter head
        // that is already the whole data means no footer.
        header.footed = head.size() >= at + 3 ? head[at] == '3' && head[at + 1] == 'D' && head[at + 2] == 'I'
                                              : head.size() < data_size;
    }
    if (header.tag_size() > data_size) return std::nullopt;
    return header;
}

std::optional<Id3v2Header> read_id3v2_header(std::span<std::uint8_t const> data)
{
    return read_id3v2_header(data, data.size());
}

std::uint64_t id3v2_tag_size(std::span<std::uint8_t const> head, std::uint64_t data_size)
{
    auto const header = read_id3v2_header(head, data_size);
    return header ? header->tag_size() : 0;
}

}   // namespace sablo::core
