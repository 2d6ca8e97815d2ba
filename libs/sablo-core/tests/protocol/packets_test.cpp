/*
 * Checks the packet helpers against fixed byte strings: reading the magic at the start of a
 * packet, insisting on an expected one, summing a block and building a host packet. The helper
 * packet() shapes inputs and expected results by padding a short text with zeros. Failing cases go
 * through IsSabloError, which compares the kind and the whole text, so a change in an error's
 * wording breaks these tests.
 */
#include "sablo/core/protocol/packets.hpp"

#include <gmock/gmock.h>

#include <string>

#include "../sablo_error_matcher.hpp"

namespace sablo::core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::IsSabloError;
using testing::Throws;

// A 64-byte packet that starts with `head`, zeros after it.
Bytes packet(std::string_view head, std::size_t size = kPacketSize)
{
    // The buffer must first hold all of `head`, or the copy would run past its end when `size` is
    // smaller; the resize then cuts it to `size`.
    Bytes out(std::max(size, head.size()), 0);
    std::copy(head.begin(), head.end(), out.begin());
    out.resize(size);
    return out;
}

TEST(ParseMagic, NamesEveryMagicAndFallsBackToTheRawText)
{
    struct Case {
        Bytes packet;
        std::string name;
    };
    // For an unknown magic at most eight bytes are read, the zeros at their end are dropped and
    // ill-formed UTF-8 becomes U+FFFD. The inner-NUL case passes the length 3 because a plain
    // literal would end at its first NUL.
    std::vector<Case> const cases = {
        {packet("CRIODATA"), "CRIODATA"},
        {packet("CRIOINFO"), "CRIOINFO"},
        {packet("CRIOABRT"), "CRIOABRT"},
        {packet("SRIODATA"), "SRIODATA"},
        {packet("SRIODONE"), "SRIODONE"},
        {packet("SRIONOFL"), "SRIONOFL"},
        {packet("SRIODELS"), "SRIODELS"},
        {packet("SRIODELD"), "SRIODELD"},
        {packet("SRIOFMTD"), "SRIOFMTD"},
        {packet("SRIORDYx"), "SRIORDY"},   // byte 7 is not part of the magic
        {packet("SRIORDY", 7), "SRIORDY"},
        {packet("SRIODAT", 7), "SRIODAT"},   // too short for an eight-letter magic
        {packet("AB"), "AB"},
        {Bytes{}, ""},
        {Bytes{'A', 0, 'B', 0, 0, 0, 0, 0, 'C'}, std::string("A\0B", 3)},   // inner NULs stay, byte 8 unread
        {Bytes{0xFF, 'A', 0xC3, 0, 0, 0, 0, 0},
         "\xEF\xBF\xBD"
         "A\xEF\xBF\xBD"},
        {Bytes{'O', 'K', 0xE4, 0xB8}, "OK\xEF\xBF\xBD"},   // a cut-off sequence is one U+FFFD
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.packet));
        EXPECT_EQ(parse_magic(c.packet), c.name);
    }
}

TEST(ExpectMagic, AcceptsTheMagicOrItsPrefixAndNamesBothOtherwise)
{
    EXPECT_NO_THROW(expect_magic(packet("SRIODATA"), "SRIODATA", "upload ready"));
    // A seven-letter magic is compared as a prefix, so the eighth byte may hold anything or be
    // absent.
    EXPECT_NO_THROW(expect_magic(packet("SRIORDYZ"), "SRIORDY", "upload init"));
    EXPECT_NO_THROW(expect_magic(packet("SRIORDY", 7), "SRIORDY", "upload init"));

    struct Case {
        Bytes packet;
        std::string_view expected;
        std::string_view context;
        std::string_view text;
    };
    // The raw part is the hex of at most the first eight bytes: a 64-byte packet gives 16 digits,
    // the four bytes of SRIO give 5352494f, and an empty packet gives none.
    std::vector<Case> const cases = {
        {packet("SRIODELD"), "SRIODELS", "delete init",
         "magic mismatch: expected SRIODELS (context: delete init), got SRIODELD (raw: 5352494f44454c44)"},
        {packet("SRIODATA"), "SRIODELS", "delete init",
         "magic mismatch: expected SRIODELS (context: delete init), got SRIODATA (raw: 5352494f44415441)"},
        {Bytes{}, "SRIODATA", "upload ready",
         "magic mismatch: expected SRIODATA (context: upload ready), got  (raw: )"},
        {packet("SRIOFMTD"), "SRIODONE", "download",
         "magic mismatch: expected SRIODONE (context: download), got SRIOFMTD (raw: 5352494f464d5444)"},
        {packet("SRIO", 4), "SRIODATA", "upload block",
         "magic mismatch: expected SRIODATA (context: upload block), got SRIO (raw: 5352494f)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT([&] { expect_magic(c.packet, c.expected, c.context); },
                    Throws<SabloError>(IsSabloError(ErrorKind::MagicMismatch, c.text)));
    }
}

TEST(BlockChecksum, UsesThePlayersTableNotCrc32)
{
    // The standard reflected CRC-32 table holds 0x77073096 at index 1, so these entries tell the
    // two apart.
    EXPECT_EQ(kChecksumTable[0], 0u);
    EXPECT_EQ(kChecksumTable[1], 0x06233697u);
    EXPECT_EQ(kChecksumTable[128], 0x04C11DB7u);

    struct Case {
        Bytes block;
        std::uint32_t checksum;
    };
    // The nine digits show that a block shorter than kBlockSize can be summed too; their standard
    // CRC-32 would be 0xCBF43926.
    std::vector<Case> const cases = {
        {Bytes(kBlockSize, 0), 0},
        {packet("abc", kBlockSize), 0x045A64CA},
        {Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x0328B978},
    };
    for (auto const& c : cases)
        EXPECT_EQ(block_checksum(c.block), c.checksum);
}

TEST(BuildHostPacket, PutsTheWordBigEndianAfterTheMagic)
{
    // The word 0x045A64CA lands as 04 5A 64 CA in bytes 8 to 11; without a second argument those
    // bytes stay zero.
    auto const data = build_host_packet("CRIODATA", 0x045A64CA);
    Bytes expected = packet("CRIODATA");
    expected[8] = 0x04, expected[9] = 0x5A, expected[10] = 0x64, expected[11] = 0xCA;
    EXPECT_EQ(data, expected);
    EXPECT_EQ(build_host_packet("CRIOABRT"), packet("CRIOABRT"));
}

}   // namespace
}   // namespace sablo::core
