/*
 * Checks reading, writing and extending FIDL playlists byte by byte. Two helpers build the input:
 * one makes a twelve-byte header with a chosen entry count, the other puts bytes behind it, so a
 * test can let the count and the entries disagree. Reading trusts neither alone, and appending is
 * expected to read first and then write a consistent file anew.
 */
#include "sablo/core/protocol/fidl.hpp"

#include <gmock/gmock.h>

#include "../sablo_error_matcher.hpp"

namespace sablo::core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::IsSabloError;
using testing::ElementsAre;
using testing::Throws;

// The count fills bytes 9 to 11, lowest byte first, so 2 becomes 2, 0, 0; bits above the 24th are
// lost. Byte 8 is the reserved one.
Bytes header(std::uint32_t count)
{
    return {'F',
            'I',
            'D',
            'L',
            'S',
            'T',
            1,
            0,
            0,
            static_cast<std::uint8_t>(count),
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count >> 16)};
}

// Takes `head` by value, so the caller's bytes stay as they were.
Bytes with(Bytes head, Bytes const& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(ParseFidl, RefusesWhatIsNotAPlaylist)
{
    // Overwrites part of an otherwise valid empty playlist, so that just one field is wrong. The
    // bytes must fit within the twelve of the header.
    auto patched = [](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        auto out = header(0);
        std::copy(bytes.begin(), bytes.end(), out.data() + at);
        return out;
    };
    struct Case {
        Bytes content;
        std::string_view text;
    };
    // The 11 zero bytes also lack the magic, yet must be reported as too short: length is checked
    // first. The magic is shown as found, with a byte that is not UTF-8 replaced by U+FFFD so that
    // the message stays valid text.
    std::vector<Case> const cases = {
        {Bytes(11, 0), "parse error: parse_fidl: buffer too short for header (got 11, need 12)"},
        {Bytes{}, "parse error: parse_fidl: buffer too short for header (got 0, need 12)"},
        {patched(0, {'R', 'I', 'F', 'F'}), "parse error: parse_fidl: bad magic, expected FIDL, got RIFF"},
        {with({'I', 'D', '3', 4, 0, 0, 0, 0, 2, 1}, Bytes(300, 0)),
         "parse error: parse_fidl: bad magic, expected FIDL, got ID3\x04"},
        {patched(0, {0xFF, 'I', 'D', 'L'}),
         "parse error: parse_fidl: bad magic, expected FIDL, got \xEF\xBF\xBDIDL"},
        {patched(4, {'S', 'X'}), "parse error: parse_fidl: bad subtype, expected ST, got SX"},
        {patched(6, {1, 1}), "parse error: parse_fidl: unsupported version 1.1, expected 1.0"},
        {patched(6, {2, 0}), "parse error: parse_fidl: unsupported version 2.0, expected 1.0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT([&] { parse_fidl(c.content); },
                    Throws<SabloError>(IsSabloError(ErrorKind::Parse, c.text)));
        // Appending must fail with the very same text, so content that is no playlist is not
        // turned into one.
        EXPECT_THAT(
            [&] {
                append_to_fidl(c.content, 7, {0, 0, 1});
            },
            Throws<SabloError>(IsSabloError(ErrorKind::Parse, c.text)));
    }
}

TEST(ParseFidl, ReadsTheEntriesThatAreBothCountedAndPresent)
{
    // Two entries of six bytes: a song number of three bytes, lowest first (05 40 00 is 0x4005),
    // then three bytes kept as they are.
    Bytes const two = {0x05, 0x40, 0x00, 0x00, 0x00, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};
    PlaylistEntry const first{0x4005, {0, 0, 1}};
    PlaylistEntry const second{7, {0, 0, 0}};

    EXPECT_THAT(parse_fidl(header(0)), ElementsAre());
    // A reserved byte that is set does not make the file unreadable.
    auto reserved = header(0);
    reserved[8] = 0xFF;
    EXPECT_THAT(parse_fidl(reserved), ElementsAre());
    EXPECT_THAT(parse_fidl(with(header(2), two)), ElementsAre(first, second));
    // Three counted, two whole ones present: the three bytes left over are half an entry and are
    // ignored.
    EXPECT_THAT(parse_fidl(with(header(3), with(two, {1, 2, 3}))), ElementsAre(first, second));
    // The count limits as well: the second entry is there but not counted.
    EXPECT_THAT(parse_fidl(with(header(1), two)), ElementsAre(first));
    // A huge count must not lead past the end of the content.
    EXPECT_THAT(parse_fidl(with(header(0xFFFFFF), two)), ElementsAre(first, second));
    EXPECT_THAT(parse_fidl(with(header(2), {0xFF, 0xFF, 0xFF, 9, 8, 7})),
                ElementsAre(PlaylistEntry{0xFFFFFF, {9, 8, 7}}));
}

TEST(SerializeFidl, WritesAFreshFile)
{
    EXPECT_EQ(serialize_fidl({}), (Bytes{0x46, 0x49, 0x44, 0x4C, 0x53, 0x54, 0x01, 0, 0, 0, 0, 0}));

    // Only the low 24 bits of a number are stored, so 0x01004005 comes out as 05 40 00.
    std::vector<PlaylistEntry> const entries = {{0x01004005, {0, 0, 1}}, {0x123456, {4, 5, 6}}};
    EXPECT_EQ(serialize_fidl(entries),
              with(header(2), {0x05, 0x40, 0x00, 0, 0, 1, 0x56, 0x34, 0x12, 4, 5, 6}));   // high byte dropped
}

TEST(AppendToFidl, AddsOneEntryAndRewritesTheHeader)
{
    auto const one = append_to_fidl(header(0), 0x4005, {0, 0, 0});
    EXPECT_EQ(one, (Bytes{0x46, 0x49, 0x44, 0x4C, 0x53, 0x54, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x05, 0x40,
                          0x00, 0x00, 0x00, 0x00}));
    auto const two = append_to_fidl(one, 7, {0, 0, 1});
    // Twelve bytes of header and two entries of six; asserted because the next lines index into
    // the result.
    ASSERT_EQ(two.size(), 24u);
    EXPECT_EQ(two[9], 2);
    EXPECT_THAT(std::vector(two.end() - 6, two.end()), ElementsAre(0x07, 0x00, 0x00, 0x00, 0x00, 0x01));

    // A header counting five entries over two present ones, a set reserved byte and trailing
    // junk: the result holds the two read plus the new one, and nothing else.
    auto overcounted = with(header(5), Bytes{1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0xAA, 0xBB});
    overcounted[8] = 0x77;
    // The new count is 3, from the two entries read plus one, not 5 + 1. The header is written
    // afresh, which clears the reserved byte too.
    auto const fixed = append_to_fidl(overcounted, 3, {0, 0, 1});
    EXPECT_EQ(fixed, with(header(3), {1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1}));

    // Appending the same song twice keeps both.
    EXPECT_THAT(parse_fidl(append_to_fidl(one, 0x4005, {0, 0, 0})),
                ElementsAre(PlaylistEntry{0x4005, {}}, PlaylistEntry{0x4005, {}}));
}

}   // namespace
}   // namespace sablo::core
