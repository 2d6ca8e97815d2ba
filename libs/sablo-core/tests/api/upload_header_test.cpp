/*
 * Checks how an upload's header is derived from a song's bytes, its file name and the text
 * options, and how a title is cleaned up. Small helpers assemble ID3v2 tags byte by byte, so a
 * case can declare a size that differs from what is present. The header reports how many leading
 * tag bytes are left out, and the record's size is what remains. The last test takes the title
 * step alone, where stripping must come before slugging.
 */
#include <gmock/gmock.h>

#include <chrono>

#include "api/process_title.hpp"
#include "sablo/core/api/upload_header.hpp"
#include "sablo/text/slug.hpp"
#include "sablo/text/strip.hpp"

namespace sablo::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The declared size and the real body length are separate, so a tag can claim more than it holds.
// The body is padded with zeros to body_bytes, or cut if it is longer. The size holds seven bits
// per byte: {0, 0, 2, 1} means 2 * 128 + 1 = 257, and with the 10-byte tag header 267 bytes.
Bytes tag(std::array<std::uint8_t, 4> size_bytes, std::size_t body_bytes, Bytes const& body = {})
{
    Bytes out{'I', 'D', '3', 3, 0, 0, size_bytes[0], size_bytes[1], size_bytes[2], size_bytes[3]};
    out.insert(out.end(), body.begin(), body.end());
    out.resize(10 + body_bytes, 0);
    return out;
}

// The frame's size counts the encoding byte (3, UTF-8) as well as the text, hence the + 1. It is
// written into one byte, so titles must stay below 255 bytes.
Bytes title_frame(std::string_view title)
{
    auto const n = static_cast<std::uint8_t>(title.size() + 1);
    Bytes out{'T', 'I', 'T', '2', 0, 0, 0, n, 0, 0, 3};
    out.resize(out.size() + title.size());
    std::copy(title.begin(), title.end(), out.end() - static_cast<std::ptrdiff_t>(title.size()));
    return out;
}

// The first argument is taken by value, so it can be extended without touching the caller's bytes.
Bytes concat(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::uint32_t now()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

TEST(BuildUploadHeader, DescribesTheSongAndTheTagNotSent)
{
    Bytes const audio(1000, 0xAB);
    struct Case {
        char const* why;
        Bytes data;
        std::string_view file_name;
        std::uint64_t id3v2_size;
        std::string name;
        std::string title;
    };
    // Besides the tag sizes, the cases vary the file name. The drive prefix is added once and not
    // doubled, a leading dot does not start an extension, and a folder stays in the name but not
    // in the title. A title frame wins over the file name unless it is empty or its tag is
    // rejected.
    std::vector<Case> const cases = {
        {"no tag", audio, "song.mp3", 0, "D:\\song.mp3", "song"},
        {"tag with a title", concat(tag({0, 0, 2, 1}, 257, title_frame("Tagged")), audio), "x.mp3", 267,
         "D:\\x.mp3", "Tagged"},
        {"top bits of the size ignored", concat(tag({0x80, 0x80, 0x80, 0x8A}, 10), audio), "a.b.mp3", 20,
         "D:\\a.b.mp3", "a.b"},
        {"empty tag body", concat(tag({0, 0, 0, 0}, 0), audio), "D:\\kept.mp3", 10, "D:\\kept.mp3",
         "D:\\kept"},
        {"size above the limit", concat(tag({0x08, 0, 0, 1}, 30, title_frame("Unread")), audio), ".hidden", 0,
         "D:\\.hidden", ".hidden"},
        // 1000 declared, 500 present: no tag, so no size underflow and the whole file is sent.
        {"size past the end", concat(tag({0, 0, 0x07, 0x68}, 20, title_frame("Unread")), Bytes(470, 1)),
         "short.mp3", 0, "D:\\short.mp3", "short"},
        {"empty title frame falls back to the stem", concat(tag({0, 0, 0, 30}, 30, title_frame("")), audio),
         "dir/stem.mp3", 40, "D:\\dir/stem.mp3", "stem"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // The date comes from the clock during the call, so it is bounded by a reading on each
        // side; a single reading could be a second off.
        auto const before = now();
        auto const header = build_upload_header(c.data, c.file_name, {});
        auto const after = now();
        EXPECT_EQ(header.id3v2_size, c.id3v2_size);
        auto const& r = header.record;
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.title, c.title);
        // For the tagged title case this is 1267 - 267 = 1000, the audio alone. Where the tag is
        // rejected, nothing is subtracted.
        EXPECT_EQ(r.size, c.data.size() - c.id3v2_size);
        EXPECT_EQ(r.type, kTypeMpg3);
        EXPECT_GE(r.mod_date, before);
        EXPECT_LE(r.mod_date, after);
        EXPECT_EQ(std::tie(r.file_no, r.opaque_4, r.time, r.bits, r.opaque_36, r.bit_rate),
                  std::make_tuple(0u, 0u, 0u, 0u, 0u, 0u));
    }
}

TEST(BuildUploadHeader, ProcessesOnlyTheTitle)
{
    // Title, artist and file name each contain parentheses, so stripping applied to the wrong
    // field would show.
    Bytes body = title_frame("Song (Live) [MV]");
    Bytes const artist = {'T', 'P', 'E', '1', 0, 0, 0, 6, 0, 0, 3, 'A', ' ', '(', 'B', ')'};
    body = concat(body, artist);
    auto const data = concat(tag({0, 0, 0, 100}, 100, body), Bytes(10, 0));
    UploadTextOptions const options{.apply_strip = true, .strip_parentheses = true};
    auto const header = build_upload_header(data, "(x).mp3", options);
    EXPECT_EQ(header.record.title, text::strip_noise("Song (Live) [MV]", {.custom_words = {},
                                                                          .strip_parentheses = true,
                                                                          .strip_quotes = false,
                                                                          .strip_quality_tags = false}));
    // The check above compares with strip_noise itself and would also pass if neither call changed
    // anything; this one rules that out.
    EXPECT_NE(header.record.title, "Song (Live) [MV]");
    EXPECT_EQ(header.record.artist, "A (B)");
    EXPECT_EQ(header.record.name, "D:\\(x).mp3");
}

TEST(ProcessTitle, StripsBeforeSlugging)
{
    // These two option sets serve the reversed order in the last check. Slugging turns 官方 into
    // Guan-Fang, as the slug_only case shows, so the custom word no longer occurs in the text when
    // stripping comes second.
    text::SlugOptions const slug{.separator = U'-', .keep_other = true, .capitalize = true};
    text::StripOptions const strip{.custom_words = {"官方"},
                                   .strip_parentheses = true,
                                   .strip_quotes = true,
                                   .strip_quality_tags = true};
    std::string const title = "晴天 (官方MV) 官方 [1080P]";
    struct Case {
        UploadTextOptions options;
        std::string expected;
    };
    UploadTextOptions const both{.apply_slug = true,
                                 .apply_strip = true,
                                 .strip_parentheses = true,
                                 .strip_quotes = true,
                                 .strip_quality_tags = true,
                                 .custom_stop_words = {"官方"}};
    UploadTextOptions strip_only = both;
    strip_only.apply_slug = false;
    UploadTextOptions slug_only = both;
    slug_only.apply_strip = false;
    std::vector<Case> const cases = {
        {{}, title},
        {strip_only, "晴天"},
        {slug_only, "Qing-Tian (Guan-FangMV) Guan-Fang [1080P]"},
        {both, "Qing-Tian"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(process_title(title, c.options), c.expected);
    // The order matters for this title: slugging first would leave romanised noise behind.
    EXPECT_NE(process_title(title, both), text::strip_noise(text::to_slug(title, slug), strip));
}

}   // namespace
}   // namespace sablo::core
