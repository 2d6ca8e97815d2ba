/*
 * Reads arbitrary bytes as an MP3's tags, as one frame's text and as the source of an upload
 * header, whose title and size must agree with the tags and the data. Nothing is caught, so any
 * exception ends the run as a crash.
 */
#include "api/id3_text.hpp"
#include "fuzz_check.hpp"
#include "sablo/core/api/id3_tags.hpp"
#include "sablo/core/api/upload_header.hpp"

using namespace sablo;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> const bytes(data, size);
    auto const tags = core::read_id3_tags(bytes);
    fuzz::check(text::is_valid_utf8(tags.title) && text::is_valid_utf8(tags.artist) &&
                    text::is_valid_utf8(tags.album),
                "tag texts are UTF-8");
    if (size > 0) fuzz::check(text::is_valid_utf8(core::decode_id3_text(bytes)), "frame text is UTF-8");

    auto const header = core::build_upload_header(bytes, "song.mp3", {});
    // Must hold before the subtraction below, which would wrap around if the tag were longer than
    // the data.
    fuzz::check(header.id3v2_size <= size, "tag lies within the data");
    fuzz::check(header.record.size == static_cast<std::uint32_t>(size - header.id3v2_size), "content size");
    fuzz::check(header.record.title == (tags.title.empty() ? "song" : tags.title), "title");
    return 0;
}
