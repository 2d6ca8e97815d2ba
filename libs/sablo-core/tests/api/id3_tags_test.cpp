#include <gmock/gmock.h>

#include <iostream>
#include <span>
#include <string>

#include "api/id3_text.hpp"
#include "sablo/core/api/id3_tags.hpp"
#include "sablo/core/api/upload_header.hpp"
#include "sablo/test/code_pages.hpp"
#include "sablo/test/tagged_songs.hpp"
#include "sablo/test/written_names.hpp"

namespace sablo::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a frame with a ten-byte header: the id, the size as four plain big-endian bytes, and two
// flag bytes. The size counts the data only, so 200 bytes of data give 00 00 00 C8. The id has to
// be four characters long, or later fields shift.
Bytes frame(std::string_view id, Bytes const& data)
{
    auto const n = static_cast<std::uint32_t>(data.size());
    Bytes out(id.begin(), id.end());
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.resize(out.size() + 2, 0);   // flags
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The vector starts out filled with the encoding byte and all but the first is then overwritten.
// No terminator is added, and an empty string leaves the encoding byte alone.
Bytes text(std::string_view s, std::uint8_t encoding = 3)
{
    Bytes out(s.size() + 1, encoding);
    std::copy(s.begin(), s.end(), out.begin() + 1);
    return out;
}

// A leading tag holding `body`, with `padding` zero bytes after it, then some audio.
Bytes tagged(Bytes const& body, std::size_t padding = 0, std::size_t audio = 32)
{
    // The declared size covers body and padding but neither the ten-byte header nor the audio. It
    // is stored seven bits to a byte: 300 is 2 * 128 + 44 and becomes 00 00 02 2C.
    std::uint32_t const s = static_cast<std::uint32_t>(body.size() + padding);
    Bytes out{'I',
              'D',
              '3',
              3,
              0,
              0,
              static_cast<std::uint8_t>(s >> 21 & 0x7F),
              static_cast<std::uint8_t>(s >> 14 & 0x7F),
              static_cast<std::uint8_t>(s >> 7 & 0x7F),
              static_cast<std::uint8_t>(s & 0x7F)};
    out.insert(out.end(), body.begin(), body.end());
    out.resize(out.size() + padding, 0);
    out.resize(out.size() + audio, 0xAB);
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(DecodeId3Text, ReadsEachEncoding)
{
    struct Case {
        char const* why;
        Bytes data;
        std::string text;
    };
    // Encoding 1 without a mark is read as little-endian, encoding 2 as big-endian. C4 E3 is a
    // complete GBK pair, while a lone E9 at the end is only half of one and so falls through to
    // Latin-1. The pair D83C DFB5 gives 0x10000 + (0x3C << 10) + 0x3B5 = U+1F3B5. The unpaired
    // case splits its expected literal because a hex escape would otherwise take in the following
    // "a".
    std::vector<Case> const cases = {
        {"utf-8 up to the terminator", {3, 'H', 'i', 0, 'x'}, "Hi"},
        {"encoding 0 is read as utf-8 too", text("Café", 0), "Café"},
        {"not utf-8: GBK when it reads as GBK", {0, 'a', 0xC4, 0xE3}, "a你"},
        {"not utf-8 nor GBK: Latin-1", {3, 'a', 0xE9}, "aé"},
        {"utf-16 little-endian with terminator", {1, 'H', 0, 'i', 0, 0, 0, 'x', 0}, "Hi"},
        {"utf-16 without terminator", {1, 'H', 0, 'i', 0}, "Hi"},
        {"utf-16 big-endian", {2, 0, 'H', 0, 'i'}, "Hi"},
        {"utf-16 odd last byte dropped", {2, 0, 'H', 0, 'i', 0}, "Hi"},
        {"utf-16 with a little-endian mark", {1, 0xFF, 0xFE, 0x2D, 0x4E, 0x87, 0x65}, "中文"},
        {"utf-16 with a big-endian mark", {1, 0xFE, 0xFF, 0x4E, 0x2D, 0x65, 0x87}, "中文"},
        {"utf-16 surrogate pair", {2, 0xD8, 0x3C, 0xDF, 0xB5}, "\xF0\x9F\x8E\xB5"},
        {"unpaired surrogate",
         {2, 0xD8, 0x3C, 0, 'a'},
         "\xEF\xBF\xBD"
         "a"},
        {"utf-8 byte-order mark left out", {3, 0xEF, 0xBB, 0xBF, 'H', 'i'}, "Hi"},
        {"big-endian text after a byte-order mark", {2, 0xFE, 0xFF, 0, 'H', 0, 'i'}, "Hi"},
        {"a mark inside the text kept", {3, 'H', 0xEF, 0xBB, 0xBF}, "H\xEF\xBB\xBF"},
        {"encoding 4 is unknown", {4, 'H', 'i'}, ""},
        {"empty frame", {}, ""},
        {"encoding byte alone", {3}, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(decode_id3_text(c.data), c.text);
    }
}

TEST(DecodeId3Text, ReadsWesternAndChineseNamesAsTheirTaggersWroteThem)
{
    // Counted apart, so a rule that gives up one kind for the other shows it.
    auto const read_right = [](auto const& names, auto const& in_code_page) {
        std::size_t right = 0;
        for (std::string_view const name : names) {
            // Encoding byte 0 does not say which code page was used, so the decoder has to tell
            // from the bytes alone.
            auto const read = decode_id3_text(text(in_code_page(name), 0));
            // EXPECT_EQ does not end the loop on a mismatch, so the count covers the whole list
            // even when some names are misread.
            right += read == name ? 1 : 0;
            EXPECT_EQ(read, name);
        }
        return right;
    };
    auto const western = read_right(test::kWesternNames, test::windows_1252);
    auto const chinese = read_right(test::kChineseNames, test::gbk);
    std::cout << "read as written: " << western << " of " << test::kWesternNames.size() << " Western names, "
              << chinese << " of " << test::kChineseNames.size() << " Chinese names\n";
}

// The shapes where a Western and a Chinese reading come closest, each counted apart.
TEST(DecodeId3Text, ReadsTheNamesNearestTheOtherReadingAsWritten)
{
    // Captures nothing, so it converts to the plain function pointer that Shape holds.
    auto const as_utf8 = [](std::string_view name) { return std::string(name); };
    struct Shape {
        char const* what;
        std::span<char const* const> names;
        std::string (*written)(std::string_view);
    };
    std::vector<Shape> const shapes = {
        {"two accented letters side by side", test::kDoubledAccentNames, test::windows_1252},
        {"an accented letter written twice as a word", test::kAccentedPairNames, test::windows_1252},
        {"as many Latin letters as Chinese bytes", test::kLatinJoinedChineseNames, test::gbk},
        {"traditional with second bytes below 0x80", test::kTraditionalAsciiTrailNames, test::gbk},
        {"GBK that is well-formed UTF-8", test::kUtf8ShapedChineseNames, test::gbk},
        {"UTF-8 of other scripts", test::kUtf8OtherScriptNames, as_utf8},
    };
    for (auto const& shape : shapes) {
        SCOPED_TRACE(shape.what);
        std::size_t right = 0;
        for (std::string_view const name : shape.names) {
            auto const read = decode_id3_text(text(shape.written(name), 0));
            right += read == name ? 1 : 0;
            EXPECT_EQ(read, name);
        }
        std::cout << shape.what << ": " << right << " of " << shape.names.size() << " read as written\n";
    }
}

TEST(ReadId3Tags, WalksTheFramesOfALeadingTag)
{
    struct Case {
        char const* why;
        Bytes data;
        Id3Tags tags;
    };
    auto const all = join({frame("TIT2", text("Title")), frame("TXXX", text("skip me")),
                           frame("TPE1", text("Artist")), frame("TALB", text("Album"))});
    Bytes no_room = tagged(frame("TIT2", text("T")));
    // Takes off the 32 bytes of default audio and then the last byte of the body.
    no_room.resize(no_room.size() - 32 - 1);   // the tag now declares one byte more than there is
    Bytes oversized = tagged(frame("TIT2", text("T")));
    // Each size byte carries seven bits, so 0x08 in the first one stands for 8 << 21 = 0x1000000.
    oversized[6] = 0x08, oversized[7] = 0, oversized[8] = 0, oversized[9] = 1;   // 0x1000001

    // The frame that runs past the body declares 00 00 01 00, or 256 bytes, with two present, so
    // the TALB behind it must not be found. The size 80 00 00 02 is far too large when read
    // plainly; dropping its top bit would make it 2 and wrongly yield "x". The short inputs sit
    // just below a limit: nine bytes where a tag header takes ten, and a nine-byte body where a
    // frame header takes ten. Expected tags are listed as title, artist, album.
    std::vector<Case> const cases = {
        {"three frames among others", tagged(all, 100), {"Title", "Artist", "Album"}},
        {"later frame replaces",
         tagged(join({frame("TIT2", text("Old")), frame("TIT2", text("New"))})),
         {"New", "", ""}},
        {"stops at padding", tagged(join({frame("TPE1", text("A"))}), 40), {"", "A", ""}},
        {"a frame running past the body ends the walk",
         tagged(join({frame("TPE1", text("A")), Bytes{'T', 'I', 'T', '2', 0, 0, 1, 0, 0, 0, 3, 'x'},
                      frame("TALB", text("never"))})),
         {"", "A", ""}},
        {"last frame ending exactly at the body end",
         tagged(join({frame("TPE1", text("A")), frame("TALB", text("B"))})),
         {"", "A", "B"}},
        {"frame size with the top bit set is not syncsafe",
         tagged(join({Bytes{'T', 'I', 'T', '2', 0x80, 0, 0, 2, 0, 0, 3, 'x'}})),
         {}},
        {"no tag", Bytes(100, 0), {}},
        {"too short", Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0}, {}},
        {"declared size past the end", no_room, {}},
        {"declared size above the limit", oversized, {}},
        {"body smaller than a frame header", tagged(Bytes(9, 'T')), {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(read_id3_tags(c.data), c.tags);
    }
}

// A tag of `version` with `flags` around `body`, before some audio.
Bytes versioned(std::uint8_t version, std::uint8_t flags, Bytes const& body)
{
    auto out = tagged(body);
    // Only the version and flags bytes change, so the size that tagged() wrote stays valid.
    out[3] = version;
    out[5] = flags;
    return out;
}

// A v2.4 frame: its size in 7-bit groups and its format flags.
Bytes frame24(std::string_view id, Bytes const& data, std::uint8_t format = 0)
{
    auto out = frame(id, data);
    auto const n = data.size();
    // Replaces the plain size that frame() wrote. Below 128 the two forms are the same bytes; 200
    // differs, as 1 * 128 + 72 is stored as 00 00 01 48.
    out[4] = static_cast<std::uint8_t>(n >> 21 & 0x7F), out[5] = static_cast<std::uint8_t>(n >> 14 & 0x7F);
    out[6] = static_cast<std::uint8_t>(n >> 7 & 0x7F), out[7] = static_cast<std::uint8_t>(n & 0x7F);
    out[9] = format;
    return out;
}

TEST(ReadId3Tags, LeavesOutWhatANewerTagDoesNotShowAsText)
{
    struct Case {
        char const* why;
        Bytes data;
        Id3Tags tags;
    };
    auto const title = frame("TIT2", text("T"));
    // Tag flag 0x40 announces an extended header in v2.3 and v2.4 but marks a v2.2 tag as
    // compressed. One extended header claims 100 bytes, more than the tag has, and the other
    // claims 2, less than its own four-byte size field; either way no frame is read. The grouped
    // frame has one extra byte, 7, ahead of its encoding byte, which has to be skipped. Format
    // flag 0x01 calls for a four-byte length, and that frame has only three bytes.
    std::vector<Case> const cases = {
        {"v2.3 extended header longer than the tag",
         versioned(3, 0x40, join({Bytes{0, 0, 0, 100}, title})),
         {}},
        {"v2.4 extended header shorter than its size field",
         versioned(4, 0x40, join({Bytes{0, 0, 0, 2}, frame24("TIT2", text("T"))})),
         {}},
        {"compressed frame left out, the next one read",
         versioned(4, 0, join({frame24("TIT2", text("zipped"), 0x08), frame24("TPE1", text("A"))})),
         {"", "A", ""}},
        {"encrypted frame left out", versioned(4, 0, frame24("TIT2", text("secret"), 0x04)), {}},
        {"grouped frame",
         versioned(4, 0, frame24("TIT2", join({Bytes{7}, text("Grouped")}), 0x40)),
         {"Grouped", "", ""}},
        {"data length longer than the frame", versioned(4, 0, frame24("TIT2", Bytes{0, 0, 0}, 0x01)), {}},
        {"compressed v2.2 tag", versioned(2, 0x40, Bytes{'T', 'T', '2', 0, 0, 2, 3, 'x'}), {}},
        {"unknown version read as v2.3", versioned(5, 0, title), {"T", "", ""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(read_id3_tags(c.data), c.tags);
    }
}

TEST(ReadId3Tags, TellsPlainFrameSizesFromSyncsafeOnesAndInflatesWithinBounds)
{
    namespace shapes = test::tag_shapes;
    struct Case {
        char const* why;
        Bytes data;
        Id3Tags tags;
    };
    // With the encoding byte the data is 200 bytes long. Stored plainly that is C8, which read as
    // a seven-bit group would give 72 and land inside the title.
    std::string const long_title(199, 't');
    auto const zipped = shapes::text(3, "Zipped");
    // The encoding byte in front takes the text to one byte more than 1 MiB.
    auto const huge = shapes::text(3, std::string(0x100000, 't'));
    // The order of the parts matters: the inflated size comes first, then the group byte, then the
    // zlib stream.
    auto const compressed_grouped = shapes::frame(
        "TIT2", shapes::join({shapes::plain_size(zipped.size()), Bytes{0x05}, shapes::zlib_stored(zipped)}),
        0x80 | 0x20);
    // The three stray "x" bytes keep either way of reading the sizes from ending neatly, which
    // leaves syncsafe as the fallback. The cut stream stops after announcing a stored block of 7
    // bytes. Two frames of 600 << 10 make 1228800 bytes, above 1 MiB, so the earlier one must not
    // count towards the bound; two of 512 << 10 make exactly 1048576, which still has to pass.
    std::vector<Case> const cases = {
        {"v2.4 title of 200 bytes with a plain size",
         shapes::tagged(4, shapes::join({shapes::frame("TIT2", shapes::text(3, long_title)),
                                         shapes::frame("TPE1", shapes::text(3, "A"))})),
         {long_title, "A", ""}},
        {"v2.4 sizes lining up neither way read as syncsafe",
         shapes::tagged(4,
                        shapes::join({shapes::frame24("COMM", Bytes(200, 'c')),
                                      shapes::frame24("TIT2", shapes::text(3, "T")), Bytes{'x', 'x', 'x'}})),
         {"T", "", ""}},
        {"v2.4 plain sizes ending at the tag's end, no padding",
         shapes::tagged(4,
                        shapes::join({shapes::frame("COMM", Bytes(200, 'c')),
                                      shapes::frame("TIT2", shapes::text(3, "T"))}),
                        0),
         {"T", "", ""}},
        {"v2.3 compressed and grouped", shapes::tagged(3, compressed_grouped), {"Zipped", "", ""}},
        {"v2.3 compressed, holding more than the bound",
         shapes::tagged(3, shapes::compressed_frame("TIT2", huge, huge.size())),
         {}},
        {"v2.3 compressed, stream cut short",
         shapes::tagged(
             3, shapes::frame("TIT2", shapes::join({shapes::plain_size(7), Bytes{0x78, 0x01, 0x01, 7, 0}}),
                              0x80)),
         {}},
        {"v2.3 only the last of repeated compressed frames is inflated",
         shapes::tagged(3, shapes::join({shapes::padded_compressed_frame("TIT2", "Early", 600 << 10),
                                         shapes::padded_compressed_frame("TIT2", "Late", 600 << 10),
                                         shapes::padded_compressed_frame("TPE1", "A", 64)})),
         {"Late", "A", ""}},
        {"v2.3 compressed frames within the tag's bound together",
         shapes::tagged(3, shapes::join({shapes::padded_compressed_frame("TIT2", "T", 512 << 10),
                                         shapes::padded_compressed_frame("TPE1", "A", 512 << 10)})),
         {"T", "A", ""}},
        {"v2.3 compressed, too short for its size",
         shapes::tagged(3, shapes::frame("TIT2", Bytes{0, 0}, 0x80)),
         {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto const tags = read_id3_tags(c.data);
        EXPECT_EQ(tags.title, c.tags.title);
        EXPECT_EQ(tags.artist, c.tags.artist);
        EXPECT_EQ(tags.album, c.tags.album);
    }
}

TEST(ReadId3Tags, ReadsEveryShapeOfTagAsOtherProgramsDo)
{
    for (auto const& song : test::tagged_songs()) {
        SCOPED_TRACE(song.why);
        auto const tags = read_id3_tags(song.data);
        EXPECT_EQ(tags.title, song.title);
        EXPECT_EQ(tags.artist, song.artist);
        EXPECT_EQ(tags.album, song.album);
        auto const header = build_upload_header(song.data, song.file_name, {});
        // What remains after the size in the upload header has to be exactly the audio, so the tag
        // size must take in everything in front of it, whichever shape the tag has.
        EXPECT_EQ(song.data.size() - header.id3v2_size, test::tagged_song_audio().size());
    }
}

// A text given twice: the later copy counts, unless it cannot be read; then the earlier one stays.
TEST(ReadId3Tags, KeepsAReadableTextThatALaterUnreadableCopyRepeats)
{
    struct Case {
        char const* why;
        Bytes data;
        Id3Tags tags;
    };
    // Sets the second flag byte, where v2.3 uses 0x80 for compressed and 0x40 for encrypted. The
    // v2.4 cases use 0x08 and 0x04 for the same meanings.
    auto const v23_with_format = [](std::string_view id, Bytes const& data, std::uint8_t format) {
        auto out = frame(id, data);
        out[9] = format;
        return out;
    };
    // A later copy counts as unreadable when its frame cannot be opened and also when its decoded
    // text is no use. The bytes 00 D8 after the mark are a lone surrogate and decode to U+FFFD; C2
    // 85 and C2 9F are the control characters U+0085 and U+009F. A single unassigned byte, as in
    // "Late" followed by 81, is enough to reject the whole copy. The last case has no earlier copy
    // to fall back on, so the replacement character is returned.
    std::vector<Case> const cases = {
        {"v2.3 encrypted copy after",
         tagged(join({frame("TIT2", text("Early")), v23_with_format("TIT2", text("secret"), 0x40)})),
         {"Early", "", ""}},
        {"v2.3 copy after whose stream is cut short",
         tagged(join({frame("TPE1", text("Artist")),
                      v23_with_format("TPE1", Bytes{0, 0, 0, 7, 0x78, 0x01, 0x01, 7, 0}, 0x80)})),
         {"", "Artist", ""}},
        {"v2.4 compressed copy after",
         versioned(4, 0, join({frame24("TALB", text("Album")), frame24("TALB", text("zipped"), 0x08)})),
         {"", "", "Album"}},
        {"v2.4 encrypted copy between two readable ones",
         versioned(4, 0,
                   join({frame24("TIT2", text("Early")), frame24("TIT2", text("secret"), 0x04),
                         frame24("TIT2", text("Late"))})),
         {"Late", "", ""}},
        {"v2.3 readable copy after an encrypted one",
         tagged(join({v23_with_format("TIT2", text("secret"), 0x40), frame("TIT2", text("Late"))})),
         {"Late", "", ""}},
        {"copy after that decodes to replacement characters only",
         tagged(join({frame("TIT2", text("Early")), frame("TIT2", Bytes{1, 0xFF, 0xFE, 0x00, 0xD8})})),
         {"Early", "", ""}},
        {"empty copy after",
         tagged(join({frame("TPE1", text("Artist")), frame("TPE1", text(""))})),
         {"", "Artist", ""}},
        {"copy after of bytes Windows-1252 leaves unassigned",
         tagged(join({frame("TALB", text("Album")), frame("TALB", Bytes{0, 0x81, 0x8D, 0x8F, 0x90, 0x9D})})),
         {"", "", "Album"}},
        {"copy after ending in a byte Windows-1252 leaves unassigned",
         tagged(join({frame("TIT2", text("Early")), frame("TIT2", Bytes{0, 'L', 'a', 't', 'e', 0x81})})),
         {"Early", "", ""}},
        {"copy after of UTF-8 control characters",
         tagged(join({frame("TIT2", text("Early")), frame("TIT2", Bytes{3, 0xC2, 0x85, 0xC2, 0x9F})})),
         {"Early", "", ""}},
        {"an unreadable text alone is kept as read",
         tagged(frame("TIT2", Bytes{1, 0xFF, 0xFE, 0x00, 0xD8})),
         {"\xEF\xBF\xBD", "", ""}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(read_id3_tags(c.data), c.tags);
    }
}

}   // namespace
}   // namespace sablo::core
