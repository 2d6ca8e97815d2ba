/*
 * Builds the record for an MP3 upload from the file's bytes and name, preferring tag text to the
 * name for the title. The leading ID3v2 tag is measured and left out of the recorded size, so
 * whoever sends the content must skip the same id3v2_size bytes. Titles can be stripped of noise
 * and turned into a slug on the way.
 */
#include "sablo/core/api/upload_header.hpp"
#include "api/id3_text.hpp"
#include "api/id3v2_header.hpp"
#include "api/process_title.hpp"
#include "sablo/core/api/id3_tags.hpp"
#include "sablo/core/api/unix_seconds.hpp"
#include "sablo/text/slug.hpp"
#include "sablo/text/strip.hpp"

namespace sablo::core {
namespace {

constexpr std::string_view kDevicePrefix = "D:\\";

// The last component of a file name without its last extension; a leading dot is no extension.
std::string_view stem_of(std::string_view file_name)
{
    // Trailing slashes go first, so "music/Song.v2.mp3/" gives "Song.v2", while ".mp3" stays
    // whole.
    while (!file_name.empty() && file_name.back() == '/')
        file_name.remove_suffix(1);
    auto const slash = file_name.rfind('/');
    auto name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    // Without this case the last dot would count as an extension and ".." would come out as ".".
    if (name == "..") return {};
    auto const dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return name;
}

}   // namespace

std::string process_title(std::string_view title, UploadTextOptions const& options)
{
    std::string result(title);
    // Stripping first, so the slug never sees the noise it would otherwise transliterate.
    if (options.apply_strip)
        result = text::strip_noise(result, {.custom_words = options.custom_stop_words,
                                            .strip_parentheses = options.strip_parentheses,
                                            .strip_quotes = options.strip_quotes,
                                            .strip_quality_tags = options.strip_quality_tags});
    if (options.apply_slug)
        result = text::to_slug(result, {.separator = U'-', .keep_other = true, .capitalize = true});
    return result;
}

std::uint64_t stored_song_size(std::span<std::uint8_t const> head, std::uint64_t data_size)
{
    // The subtraction is unsigned, so it relies on the tag size not exceeding `data_size`.
    return data_size - id3v2_tag_size(head, data_size);
}

UploadHeader build_upload_header(std::span<std::uint8_t const> data, std::string_view file_name,
                                 UploadTextOptions const& options)
{
    UploadHeader header;
    header.id3v2_size = id3v2_tag_size(data, data.size());
    auto const tags = read_id3_tags(data);

    auto& record = header.record;
    // "song.mp3" becomes "D:\song.mp3"; a name that already has the prefix does not get it twice.
    record.name = file_name.starts_with(kDevicePrefix) ? std::string(file_name)
                                                       : std::string(kDevicePrefix) + std::string(file_name);
    // The stem passes through the same options as a tag title; artist and album are stored as
    // read.
    record.title =
        process_title(tags.title.empty() ? stem_of(file_name) : std::string_view(tags.title), options);
    record.artist = tags.artist;
    record.album = tags.album;
    record.size = static_cast<std::uint32_t>(data.size() - header.id3v2_size);
    record.mod_date = unix_seconds({}).value_or(0);
    record.type = kTypeMpg3;
    return header;
}

}   // namespace sablo::core
