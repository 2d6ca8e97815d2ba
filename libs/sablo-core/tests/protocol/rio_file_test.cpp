/*
 * Pins the 2048-byte file record: where each number and text sits, how a record is written,
 * patched in place and read back, and how its text fields are decoded. Records are built either by
 * serialize_rio_file from sample() or by hand from raw bytes, then read with parse_rio_file. The
 * flag word at offset 20 ties the tests together, because it decides whether the texts are taken
 * as written UTF-8 or have their encoding guessed. Expected texts are spelled in UTF-8, so this
 * source must stay in that encoding.
 */
#include "sablo/core/protocol/rio_file.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <span>
#include <string>

#include <fmt/format.h>

#include "../sablo_error_matcher.hpp"
#include "sablo/test/code_pages.hpp"
#include "sablo/test/written_names.hpp"

namespace sablo::core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::IsSabloError;
using testing::Throws;

// Reads four bytes, lowest first; `at + 3` must lie inside the buffer. The top byte is widened
// before its shift because a uint8_t promotes to int, where a byte such as 0xA1 shifted by 24
// would reach the sign bit.
std::uint32_t le32_at(Bytes const& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// Builds one zero-padded text field from raw bytes, for contents that are not valid UTF-8 or hold
// an inner NUL. The input must fit in kRioTextFieldSize, since the copy does not check.
Bytes field(std::initializer_list<std::uint8_t> bytes)
{
    Bytes out(kRioTextFieldSize, 0);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

Bytes field(std::string_view text)
{
    Bytes out(kRioTextFieldSize, 0);
    std::copy(text.begin(), text.end(), out.begin());
    return out;
}

// Here `bits` has only bit 0 set, so a test can see what the serializer adds, and `name_bytes` is
// left empty because only parsing fills it.
RioFile sample()
{
    return {.name = "D:\\song.mp3",
            .title = "Song",
            .artist = "Artist",
            .album = "Album",
            .file_no = 7,
            .opaque_4 = 0xA1A2A3A4,
            .size = 123456,
            .time = 215,
            .mod_date = 1700000000,
            .bits = 1,
            .type = kTypeMpg3,
            .opaque_36 = 0xB1B2B3B4,
            .bit_rate = 128 * 128};
}

TEST(RioFile, SerializesAtTheRecordOffsetsAndParsesBack)
{
    auto const record = serialize_rio_file(sample());
    ASSERT_EQ(record.size(), kRioFileSize);
    struct Number {
        std::size_t at;
        std::uint32_t value;
    };
    // Each pair is a byte offset and the number expected there. The values differ from one
    // another, so two swapped fields would be noticed.
    for (auto const& n : std::vector<Number>{{0, 7},
                                             {4, 0xA1A2A3A4},
                                             {8, 123456},
                                             {12, 215},
                                             {16, 1700000000},
                                             {20, 0x111},   // bit 0 kept, 0x110 added
                                             {24, kTypeMpg3},
                                             {36, 0xB1B2B3B4},
                                             {40, 128 * 128}})
        EXPECT_EQ(le32_at(record, n.at), n.value) << "offset " << n.at;
    // The type is stored lowest byte first like the other numbers, so its letters appear in
    // reverse order.
    EXPECT_EQ(std::string(record.begin() + 24, record.begin() + 28), "3GPM");
    EXPECT_EQ(std::string(record.begin() + 192, record.begin() + 203), "D:\\song.mp3");
    EXPECT_EQ(std::string(record.begin() + 256, record.begin() + 260), "Song");
    EXPECT_EQ(std::string(record.begin() + 320, record.begin() + 326), "Artist");
    EXPECT_EQ(std::string(record.begin() + 384, record.begin() + 389), "Album");
    // Everything the record does not model is zero.
    for (auto const& [from, to] : {std::pair{28, 36}, {44, 192}, {448, 2048}})
        EXPECT_TRUE(std::all_of(record.begin() + from, record.begin() + to, [](auto b) { return b == 0; }));

    // The round trip is not an exact identity: 1 comes back as 0x111, and the parser adds the
    // stored bytes of the name. The texts are plain ASCII, so guessing their encoding leaves them
    // unchanged.
    auto expected = sample();
    expected.bits = 0x111;
    expected.name_bytes = "D:\\song.mp3";
    EXPECT_EQ(parse_rio_file(record), expected);

    // Bytes past 2048 are ignored; the 0xEE filler would show up in the result if any were read.
    Bytes longer = record;
    longer.resize(4096, 0xEE);
    EXPECT_EQ(parse_rio_file(longer), expected);
    // One byte short of a record is already refused, and the error names both sizes.
    EXPECT_THAT(
        [] { parse_rio_file(Bytes(2047, 0)); },
        Throws<SabloError>(IsSabloError(
            ErrorKind::Parse, "parse error: parse_rio_file: buffer too short (got 2047, need 2048)")));
    EXPECT_EQ(parse_rio_file(Bytes(kRioFileSize, 0)), RioFile{});   // an empty slot parses
}

TEST(RioFile, CutsLongTextsOnACharacterBoundary)
{
    std::string const letters(70, 'x');
    // 22 three-byte characters are 66 bytes: only 21 whole ones (63 bytes) fit.
    std::string chinese;
    for (int k = 0; k < 22; ++k)
        chinese += "中";
    // A four-byte character straddling byte 64.
    std::string const emoji = std::string(62, 'a') + "\xF0\x9F\x8E\xB5" + "b";
    struct Case {
        std::string text;
        std::string stored;
    };
    // The limit is 64 bytes, not characters. The emoji would occupy bytes 62 to 65 and is dropped
    // whole, leaving 62 bytes; "é" after 63 letters needs 65 and goes too. Exactly 64 bytes fit,
    // with no room kept for a terminator.
    std::vector<Case> const cases = {
        {letters, std::string(64, 'x')},
        {chinese, chinese.substr(0, 63)},
        {emoji, std::string(62, 'a')},
        {std::string(64, 'y'), std::string(64, 'y')},
        {std::string(63, 'a') + "é", std::string(63, 'a')},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // stored_field_text predicts what a title will look like once stored, so it has to agree
        // with the serializer and the patcher checked below.
        EXPECT_EQ(stored_field_text(c.text), c.stored);

        auto file = sample();
        file.title = c.text;
        auto record = serialize_rio_file(file);
        EXPECT_EQ(parse_rio_file(record).title, c.stored);

        // The same cut applies when a kept record is patched; the old title leaves nothing behind.
        auto raw = serialize_rio_file(sample());
        // The old title fills its whole field with Z. A patch that wrote only the new bytes would
        // leave Zs behind a 62- or 63-byte title, and parsing would read them as part of it.
        std::fill(raw.begin() + 256, raw.begin() + 320, 'Z');
        overwrite_rio_file_fields(raw, {.title = c.text});
        EXPECT_EQ(parse_rio_file(raw).title, c.stored);
    }
}

TEST(RioFile, OverwritePatchesOnlyTheGivenFields)
{
    Bytes raw(kRioFileSize);
    // Gives neighbouring bytes different values (3, 10, 17 and so on), so a stray write or a
    // shifted field is unlikely to go unseen.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Flags with bit 0 set, as a player marks a title that needs a repair.
    raw[20] = 0x11, raw[21] = 0x01, raw[22] = 0, raw[23] = 0;
    auto const before = raw;

    // An empty patch must not touch the flags either, although bit 0 is set in them.
    overwrite_rio_file_fields(raw, {});
    EXPECT_EQ(raw, before);

    overwrite_rio_file_fields(raw, {.file_no = 9, .size = 4096});
    EXPECT_EQ(le32_at(raw, 0), 9u);
    EXPECT_EQ(le32_at(raw, 8), 4096u);
    EXPECT_EQ(le32_at(raw, 20), 0x111u);   // absent bits stay as stored
    // File number and size end before byte 12, so everything from there on must be unchanged. Byte
    // 20 is left out because the whole flag word was compared just above.
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (i >= 12 && i != 20) {
            ASSERT_EQ(raw[i], before[i]) << "byte " << i;
        }

    // When bits are given, a patch sets 0x110 and clears bit 0: 1 becomes 0x110 and 0xFFFFFFFF
    // becomes 0xFFFFFFFE. The serializer differs here, as it keeps bit 0 and turns 1 into 0x111.
    overwrite_rio_file_fields(raw, {.bits = 1});
    EXPECT_EQ(le32_at(raw, 20), 0x110u);
    overwrite_rio_file_fields(raw, {.bits = 0xFFFFFFFF});
    EXPECT_EQ(le32_at(raw, 20), 0xFFFFFFFEu);

    overwrite_rio_file_fields(raw, {.artist = "Someone"});
    // The seven letters take bytes 320 to 326. The explicit length 8 brings the terminator into
    // the comparison, which a plain literal would leave out.
    EXPECT_EQ(std::string(raw.begin() + 320, raw.begin() + 328), std::string("Someone\0", 8));
    EXPECT_TRUE(std::all_of(raw.begin() + 327, raw.begin() + 384, [](auto b) { return b == 0; }));
    // The bytes on both sides of the artist field keep their old pattern, so the zero fill stops
    // exactly at the field's borders.
    EXPECT_TRUE(std::equal(raw.begin() + 384, raw.end(), before.begin() + 384));
    EXPECT_TRUE(std::equal(raw.begin() + 44, raw.begin() + 320, before.begin() + 44));
}

TEST(DecodeRioString, RepairsOtherEncodings)
{
    struct Case {
        char const* why;
        Bytes field;
        std::string text;
    };
    // The twice-encoded cases undo one layer: C3 83 C2 A9 reads as U+00C3 U+00A9, and those two
    // values taken as bytes are the UTF-8 form of "é". The GBK case works alike, giving D6 D0 CE
    // C4 and then two Chinese characters. A valid byte shape alone does not settle the guess: E9
    // 6D could be a GBK pair yet is read as "ém", while D5 66 D6 65 is read as Chinese.
    std::vector<Case> const cases = {
        {"ascii", field("Hello"), "Hello"},
        {"empty", field(""), ""},
        {"full field, no terminator", Bytes(64, 'A'), std::string(64, 'A')},
        {"stops at the first NUL", field({'A', 'B', 0, 'C'}), "AB"},
        {"utf-8 above U+00FF stays", field("中文 Song"), "中文 Song"},
        {"utf-8 decoded as Latin-1 once more", field({0xC3, 0x83, 0xC2, 0xA9}), "é"},
        {"gbk bytes", field({0xD6, 0xD0, 0xCE, 0xC4}), "中文"},
        {"gbk read as Latin-1 and stored as utf-8", field({0xC3, 0x96, 0xC3, 0x90, 0xC3, 0x8E, 0xC3, 0x84}),
         "中文"},
        {"latin-1, a truncated gbk sequence", field({0x63, 0x61, 0x66, 0xE9}), "café"},
        {"utf-8 é alone stays", field({0xC3, 0xA9}), "é"},
        {"an accented letter before a plain one, not utf-8", field({0xE9, 0x6D}), "ém"},
        {"traditional gbk with ascii trail bytes", field({0xD5, 0x66, 0xD6, 0x65}), "說謊"},
        {"gbk single byte 0x80 is the euro sign", field({0x80, 0xD6, 0xD0}), "€中"},
        {"0xFF is neither", field({'a', 0xFF}), "aÿ"},
        {"gbk four-byte sequence", field({0x81, 0x30, 0x81, 0x30}), "\u0080"},
        // A Western title in UTF-8 must not be read as Chinese through GBK pairs ending in ASCII.
        {"Pokémon", field("Pokémon"), "Pokémon"},
        {"Mötley Crüe", field("Mötley Crüe"), "Mötley Crüe"},
        {"Beyoncé", field("Beyoncé"), "Beyoncé"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(decode_rio_string(c.field), c.text);
    }
}

// The same field bytes in records of each kind of writer. A host like this one writes 0x110 with
// bit 0 clear and stores UTF-8: what it wrote reads back as written. The player's repair mark
// (bit 0) or a record without 0x110 came from other software, whose encodings are guessed.
TEST(ParseRioFile, ReadsHostTextAsWrittenAndRepairsOtherWritersText)
{
    struct Case {
        char const* why;
        Bytes field;
        std::string host;    // bits & 0x111 == 0x110
        std::string other;   // bit 0 set, or 0x110 not both set
    };
    // "Ãé" shows the difference. Its UTF-8 bytes C3 83 C3 A9 hold the values C3 and E9, which form
    // one GBK character, so only a record from another writer is turned into Chinese. Longer words
    // such as "Canção" survive both ways. The host mark protects valid UTF-8 only: raw GBK or
    // Latin-1 bytes are still repaired under it.
    std::vector<Case> const cases = {
        {"Canção", field("Canção"), "Canção", "Canção"},
        {"Coração partido", field("Coração partido"), "Coração partido", "Coração partido"},
        {"Ação", field("Ação"), "Ação", "Ação"},
        {"Canções", field("Canções"), "Canções", "Canções"},
        {"Ãé", field("Ãé"), "Ãé", "瞄"},
        {"Çà", field("Çà"), "Çà", "青"},
        {"Öé", field("Öé"), "Öé", "珠"},
        {"Ðý", field("Ðý"), "Ðý", "旋"},
        {"utf-8 decoded as Latin-1 once more", field({0xC3, 0x83, 0xC2, 0xA9}), "Ã©", "é"},
        {"gbk read as Latin-1 and stored as utf-8", field({0xC3, 0x96, 0xC3, 0x90, 0xC3, 0x8E, 0xC3, 0x84}),
         "ÖÐÎÄ", "中文"},
        {"gbk bytes", field({0xD6, 0xD0, 0xCE, 0xC4}), "中文", "中文"},
        {"latin-1, a truncated gbk sequence", field({0x63, 0x61, 0x66, 0xE9}), "café", "café"},
        {"utf-8 é alone", field({0xC3, 0xA9}), "é", "é"},
        {"utf-8 above U+00FF", field("中文 Song"), "中文 Song", "中文 Song"},
    };
    struct Kind {
        std::uint32_t bits;
        bool host;
    };
    // Other flag bits do not matter, as 0x310 shows. Having just one of 0x010 and 0x100, or having
    // bit 0 set, makes the record another writer's.
    std::vector<Kind> const kinds = {
        {0x110, true},  {0x310, true},  {0x111, false}, {0x000, false},
        {0x010, false}, {0x100, false}, {0x001, false},
    };
    for (auto const& c : cases) {
        for (auto const& k : kinds) {
            SCOPED_TRACE(fmt::format("{}, bits 0x{:x}", c.why, k.bits));
            Bytes raw(kRioFileSize, 0);
            // The values here fit in 16 bits, so the two low bytes of the little-endian flag word
            // are enough; the upper two stay zero.
            raw[20] = static_cast<std::uint8_t>(k.bits);
            raw[21] = static_cast<std::uint8_t>(k.bits >> 8);
            // These are the offsets of name, title, artist and album. Putting the same bytes in
            // all four shows that one rule reads them all.
            for (std::size_t at : {192, 256, 320, 384})
                std::copy(c.field.begin(), c.field.end(), raw.begin() + static_cast<std::ptrdiff_t>(at));
            auto const record = parse_rio_file(raw);
            auto const& expected = k.host ? c.host : c.other;
            EXPECT_EQ(record.name, expected);
            EXPECT_EQ(record.title, expected);
            EXPECT_EQ(record.artist, expected);
            EXPECT_EQ(record.album, expected);
            // whoever wrote it, the name as stored stays at hand beside its reading
            EXPECT_EQ(record.name_bytes,
                      std::string(c.field.begin(), std::find(c.field.begin(), c.field.end(), 0)));
        }
    }
}

// Another program's record holds its texts as its tagger wrote them; the record reads them by the
// rule that reads tags, whichever text of the record holds them.
TEST(ParseRioFile, ReadsAnotherWritersNamesAsTheyWereWritten)
{
    // Captures nothing, so it converts to the plain function pointer that Names::written holds.
    auto const as_utf8 = [](std::string_view name) { return std::string(name); };
    struct Names {
        std::span<char const* const> names;
        std::string (*written)(std::string_view);
    };
    // Each table of names is paired with the encoding its bytes are produced in. The test encodes
    // a name, stores the bytes and expects the reader to find the way back to the UTF-8 original
    // without being told the encoding.
    std::vector<Names> const tables = {
        {test::kWesternNames, test::windows_1252},       {test::kChineseNames, test::gbk},
        {test::kDoubledAccentNames, test::windows_1252}, {test::kLatinJoinedChineseNames, test::gbk},
        {test::kTraditionalAsciiTrailNames, test::gbk},  {test::kUtf8ShapedChineseNames, test::gbk},
        {test::kUtf8OtherScriptNames, as_utf8},          {test::kAccentedPairNames, test::windows_1252},
    };
    for (auto const& table : tables) {
        for (std::string_view const name : table.names) {
            auto const bytes = table.written(name);
            // A name that fills the field or overruns it is skipped: the copies below do not check
            // for room, and at least one zero must remain as terminator.
            if (bytes.size() >= kRioTextFieldSize) continue;
            SCOPED_TRACE(name);
            Bytes raw(kRioFileSize, 0);
            raw[20] = 0x11, raw[21] = 0x01;   // the player's repair mark
            for (std::size_t at : {192, 256, 320, 384})
                std::copy(bytes.begin(), bytes.end(), raw.begin() + static_cast<std::ptrdiff_t>(at));
            auto const record = parse_rio_file(raw);
            EXPECT_EQ(record.name, name);
            EXPECT_EQ(record.title, name);
            EXPECT_EQ(record.artist, name);
            EXPECT_EQ(record.album, name);
        }
    }
}

// This reader stops at the first NUL or at the field's end and never guesses an encoding. In D6 D0
// 'x' neither high byte starts a valid sequence, so each becomes its own U+FFFD, and a
// twice-encoded "é" stays "Ã©".
TEST(ReadCstrField, DecodesUtf8WithoutRepair)
{
    EXPECT_EQ(read_cstr_field(field("Internal")), "Internal");
    EXPECT_EQ(read_cstr_field(field({0xD6, 0xD0, 'x'})), "\xEF\xBF\xBD\xEF\xBF\xBDx");
    EXPECT_EQ(read_cstr_field(field({0xC3, 0x83, 0xC2, 0xA9})), "Ã©");
    EXPECT_EQ(read_cstr_field(Bytes(64, 'z')), std::string(64, 'z'));
}

}   // namespace
}   // namespace sablo::core
