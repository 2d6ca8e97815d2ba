#pragma once
// Small MP3 files whose leading ID3v2 tags are written the ways taggers in the wild write them, each
// with the texts an upload should read from it. Every upload path runs the same table.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/test/code_pages.hpp"

namespace sablo::test {

using TagBytes = std::vector<std::uint8_t>;

struct TaggedSong {
    char const* why;
    std::string file_name;
    TagBytes data;   // the tag, then `tagged_song_audio()`
    // What the tag says; an empty title leaves the file name's stem to stand for it.
    std::string title, artist, album;

    std::string shown_title() const
    {
        return title.empty() ? file_name.substr(0, file_name.rfind('.')) : title;
    }
};

// Three frames of MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo: the sound every file carries.
inline TagBytes tagged_song_audio()
{
    TagBytes audio;
    for (int i = 0; i < 3; ++i) {
        TagBytes frame(417, 0);
        frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90;
        audio.insert(audio.end(), frame.begin(), frame.end());
    }
    return audio;
}

namespace tag_shapes {

inline TagBytes join(std::initializer_list<TagBytes> parts)
{
    TagBytes out;
    for (auto const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline TagBytes plain_size(std::size_t n)
{
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

inline TagBytes syncsafe_size(std::size_t n)
{
    return {static_cast<std::uint8_t>(n >> 21 & 0x7F), static_cast<std::uint8_t>(n >> 14 & 0x7F),
            static_cast<std::uint8_t>(n >> 7 & 0x7F), static_cast<std::uint8_t>(n & 0x7F)};
}

// A text frame's data: the encoding byte, then the bytes as given.
inline TagBytes text(std::uint8_t encoding, std::string_view bytes)
{
    TagBytes out(bytes.size() + 1, encoding);
    std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
    return out;
}

// A frame whose size is a plain 32-bit number (v2.3, and v2.4 as some taggers write it).
inline TagBytes frame(std::string_view id, TagBytes const& data, std::uint8_t format = 0)
{
    return join({TagBytes(id.begin(), id.end()), plain_size(data.size()), TagBytes{0, format}, data});
}

// A v2.4 frame as the version defines it: its size in 7-bit groups.
inline TagBytes frame24(std::string_view id, TagBytes const& data)
{
    return join({TagBytes(id.begin(), id.end()), syncsafe_size(data.size()), TagBytes{0, 0}, data});
}

// A zlib stream holding `data` in stored blocks.
inline TagBytes zlib_stored(TagBytes const& data)
{
    TagBytes out{0x78, 0x01};
    std::size_t at = 0;
    do {
        auto const n = std::min<std::size_t>(data.size() - at, 0xFFFF);
        bool const last = at + n == data.size();
        out.insert(out.end(), {static_cast<std::uint8_t>(last ? 1 : 0), static_cast<std::uint8_t>(n),
                               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(~n),
                               static_cast<std::uint8_t>(~n >> 8)});
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < data.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (auto const byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return join({out, plain_size(b << 16 | a)});
}

// A v2.3 frame compressed as the version allows: the size of the text, then its zlib stream.
inline TagBytes compressed_frame(std::string_view id, TagBytes const& data, std::size_t declared)
{
    return frame(id, join({plain_size(declared), zlib_stored(data)}), 0x80);
}

// A cover as a tagger stores it: the picture's type and an empty description before the JPEG.
inline TagBytes jpeg_cover(TagBytes const& jpeg)
{
    std::string_view const head("\0image/jpeg\0\x03\0", 14);
    return join({TagBytes(head.begin(), head.end()), jpeg});
}

// A JPEG made by cjpeg -optimize from a few pixels; its Huffman tables hold runs of zero bytes.
inline TagBytes cover_fixture(std::string_view name)
{
    std::ifstream in(std::string(SABLO_TEST_FIXTURES) + "/covers/" + std::string(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline constexpr std::uint8_t kFooterFlag = 0x10;

// The tag's header before `frames` and `padding` zeros, then the audio; a footer where given.
inline TagBytes tagged(std::uint8_t version, TagBytes const& frames, std::size_t padding = 16,
                       std::uint8_t flags = 0, TagBytes const& footer = {})
{
    auto out =
        join({TagBytes{'I', 'D', '3', version, 0, flags}, syncsafe_size(frames.size() + padding), frames});
    out.resize(out.size() + padding, 0);
    return join({out, footer, tagged_song_audio()});
}

// The footer v2.4 allows at a tag's end: the header again, under "3DI".
inline TagBytes footer_of(std::size_t body_size)
{
    return join({TagBytes{'3', 'D', 'I', 4, 0, kFooterFlag}, syncsafe_size(body_size)});
}

// A v2.3 frame holding `text` then zeros up to `size`, compressed.
inline TagBytes padded_compressed_frame(std::string_view id, std::string_view text, std::size_t size)
{
    auto data = tag_shapes::text(3, text);
    data.resize(size, 0);
    return compressed_frame(id, data, data.size());
}

}   // namespace tag_shapes

inline std::vector<TaggedSong> tagged_songs()
{
    using namespace tag_shapes;
    std::string_view const gbk_title = "\xD6\xD0\xCE\xC4\xB8\xE8\xC7\xFA";   // 中文歌曲
    TagBytes const cover(300, 0xC5);
    auto const zipped = text(3, "Zipped Title");
    std::vector<TaggedSong> songs{
        {"GBK under encoding 0", "gbk.mp3",
         tagged(3, join({frame("TIT2", text(0, gbk_title)), frame("TPE1", text(0, "\xCD\xF5\xB7\xC6"))})),
         "中文歌曲", "王菲", ""},
        {"Latin-1 under encoding 0", "latin.mp3",
         tagged(3, join({frame("TIT2", text(0, "Caf\xE9 M\xFCller")), frame("TPE1", text(0, "Beyonc\xE9"))})),
         "Café Müller", "Beyoncé", ""},
        {"GBK under encoding 3", "gbk-utf8.mp3", tagged(4, frame24("TALB", text(3, gbk_title))), "", "",
         "中文歌曲"},
        {"UTF-8 under encoding 0 stays UTF-8", "utf8.mp3", tagged(3, frame("TIT2", text(0, "Café"))), "Café",
         "", ""},
        {"v2.4 with plain sizes and 300 bytes of cover art first", "plain-cover.mp3",
         tagged(4, join({frame("APIC", cover), frame("TIT2", text(3, "Title")),
                         frame("TPE1", text(3, "Artist")), frame("TALB", text(3, "Album"))})),
         "Title", "Artist", "Album"},
        {"v2.4 with plain sizes and a 200-byte comment first", "plain-comment.mp3",
         tagged(4, join({frame("COMM", text(3, "eng" + std::string(196, 'c'))),
                         frame("TIT2", text(3, "Title")), frame("TPE1", text(3, "Artist"))})),
         "Title", "Artist", ""},
        {"v2.4 with syncsafe sizes and 300 bytes of cover art first", "syncsafe-cover.mp3",
         tagged(4, join({frame24("APIC", cover), frame24("TIT2", text(3, "Title"))})), "Title", "", ""},
        {"v2.3 grouped frame", "grouped.mp3",
         tagged(3, join({frame("TIT2", join({TagBytes{0x07}, text(3, "Grouped")}), 0x20),
                         frame("TPE1", text(3, "Artist"))})),
         "Grouped", "Artist", ""},
        {"v2.3 compressed frame", "compressed.mp3",
         tagged(3, join({compressed_frame("TIT2", zipped, zipped.size()), frame("TPE1", text(3, "Artist"))})),
         "Zipped Title", "Artist", ""},
        {"v2.3 compressed frame declaring another size", "compressed-size.mp3",
         tagged(3, join({compressed_frame("TIT2", zipped, zipped.size() + 1),
                         frame("TPE1", text(3, "Artist"))})),
         "", "Artist", ""},
        {"v2.3 encrypted frame", "encrypted.mp3",
         tagged(3, join({frame("TIT2", join({TagBytes{0x80}, text(3, "Secret")}), 0x40),
                         frame("TPE1", text(3, "Artist"))})),
         "", "Artist", ""},
        {"Windows-1252 under encoding 0, as id3lib writes", "western.mp3",
         tagged(3, join({frame("TIT2", text(0, windows_1252("Jóga / Björk / Homogenic Müller Édition"))),
                         frame("TPE1", text(0, windows_1252("Motörhead"))),
                         frame("TALB", text(0, windows_1252("“Schöne Grüße”")))})),
         "Jóga / Björk / Homogenic Müller Édition", "Motörhead", "“Schöne Grüße”"},
        {"GBK with ASCII trail bytes under encoding 0", "traditional.mp3",
         tagged(3, join({frame("TIT2", text(0, gbk("吻別"))), frame("TPE1", text(0, gbk("張學友"))),
                         frame("TALB", text(0, gbk("黃家駒 - 海闊天空")))})),
         "吻別", "張學友", "黃家駒 - 海闊天空"},
        {"v2.4 with plain sizes and a zero-filled cover first", "zero-cover.mp3",
         tagged(4, join({frame("APIC", TagBytes(300, 0)), frame("TIT2", text(3, "Title")),
                         frame("TPE1", text(3, "Artist")), frame("TALB", text(3, "Album"))})),
         "Title", "Artist", "Album"},
    };
    // Each cover holds zeros where a walk by 7-bit sizes lands.
    for (std::string_view const jpeg : {"gradient-8px", "checks-8px", "cross-16px"})
        songs.push_back({"v2.4 with plain sizes and a JPEG cover first", "jpeg-" + std::string(jpeg) + ".mp3",
                         tagged(4, join({frame("APIC", jpeg_cover(cover_fixture(std::string(jpeg) + ".jpg"))),
                                         frame("TIT2", text(3, "Title")), frame("TPE1", text(3, "Artist")),
                                         frame("TALB", text(3, "Album"))})),
                         "Title", "Artist", "Album"});
    auto const footed = join({frame24("TIT2", text(3, "Footed")), frame24("TPE1", text(3, "Artist"))});
    songs.push_back({"v2.4 footer flag without a footer", "no-footer.mp3", tagged(4, footed, 16, kFooterFlag),
                     "Footed", "Artist", ""});
    songs.push_back({"v2.4 with a footer", "footer.mp3",
                     tagged(4, footed, 16, kFooterFlag, footer_of(footed.size() + 16)), "Footed", "Artist",
                     ""});
    // Three frames of 400 KiB each inflate beyond what one tag may take: the last is left out.
    songs.push_back({"v2.3 compressed frames beyond the tag's bound", "inflated.mp3",
                     tagged(3, join({padded_compressed_frame("TIT2", "Title", 400 << 10),
                                     padded_compressed_frame("TPE1", "Artist", 400 << 10),
                                     padded_compressed_frame("TALB", "Album", 400 << 10)})),
                     "Title", "Artist", ""});
    return songs;
}

}   // namespace sablo::test
