/*
 * Recognises the magic that opens a packet, checks it against what the caller expects, and builds
 * the host's own packets and block checksums. parse_magic does the recognising; expect_magic uses
 * its answer both for the comparison and, together with the first bytes in hex, for the error it
 * throws. A host packet is zero-filled, with the magic at the start and one big-endian word from
 * byte 8.
 */
#include "sablo/core/protocol/packets.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "sablo/core/error.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::core {
namespace {

constexpr std::string_view kHostMagics[] = {magic::kBlockFollows, magic::kHeaderFollows, magic::kAbort};
constexpr std::string_view kDeviceMagics[] = {magic::kData,          magic::kDone,       magic::kNoSuchFile,
                                              magic::kDeleteStarted, magic::kDeleteDone, magic::kSrioFmtd};

bool starts_with(std::span<std::uint8_t const> bytes, std::string_view text)
{
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}   // namespace

std::string parse_magic(std::span<std::uint8_t const> packet)
{
    for (auto const magic : kHostMagics)
        if (starts_with(packet, magic)) return std::string(magic);
    // The one seven-letter magic: byte 7 may hold anything.
    if (starts_with(packet, magic::kAccepted)) return std::string(magic::kAccepted);
    for (auto const magic : kDeviceMagics)
        if (starts_with(packet, magic)) return std::string(magic);

    // No known magic matched, so up to eight bytes stand as the name, without their trailing
    // zeros; an empty packet gives an empty name.
    auto name = text::lossy_utf8(packet.first(std::min<std::size_t>(packet.size(), 8)));
    while (!name.empty() && name.back() == '\0')
        name.pop_back();
    return name;
}

void expect_magic(std::span<std::uint8_t const> packet, std::string_view expected, std::string_view context)
{
    auto const name = parse_magic(packet);
    // The prefix test also accepts an expected magic that parse_magic doesn't list or that it
    // reports under another name.
    if (name == expected || starts_with(packet, expected)) return;
    std::string raw;
    for (auto const b : packet.first(std::min<std::size_t>(packet.size(), 8)))
        raw += fmt::format("{:02x}", b);
    throw SabloError::wrong_magic(expected, context, name, raw);
}

std::uint32_t block_checksum(std::span<std::uint8_t const> block)
{
    // The register starts at zero and isn't inverted at the end, so an empty block gives 0.
    std::uint32_t c = 0;
    for (auto const b : block)
        c = kChecksumTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c;
}

std::vector<std::uint8_t> build_host_packet(std::string_view magic, std::uint32_t word)
{
    std::vector<std::uint8_t> packet(kPacketSize, 0);
    std::copy_n(magic.begin(), std::min<std::size_t>(magic.size(), 8), packet.begin());
    packet[8] = static_cast<std::uint8_t>(word >> 24);
    packet[9] = static_cast<std::uint8_t>(word >> 16);
    packet[10] = static_cast<std::uint8_t>(word >> 8);
    packet[11] = static_cast<std::uint8_t>(word);
    return packet;
}

}   // namespace sablo::core
