/*
 * Translates between request URLs, normalized paths and typed DavNode values. A normalized path is
 * decoded UTF-8 in which only a name's own '%' and '/' stay escaped, as %25 and %2F, so a bare
 * slash in it is a separator. normalize_url produces this form; resolve_path and
 * extract_filename_from_url split it first and undo the two escapes afterwards with segment_name.
 * The folder path builders write the same form, so their results compare equal to normalized URLs.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "sablo/text/utf8.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

// Gives -1 for a character that is no hex digit, which lets decoded_bytes leave a malformed escape
// alone.
int hex_value(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trim_trailing_slashes(std::string_view path) noexcept
{
    // The root "/" shrinks to an empty path, which resolve_path then sees as no segments at all.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// Empty segments are dropped, so "/a//b" gives "a" and "b". The views point into the given path,
// which must outlive them.
std::vector<std::string_view> segments_of(std::string_view path)
{
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto const end = std::min(path.find('/', start), path.size());
        if (end > start) segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

// The bytes a segment of the request target stands for: its well-formed escapes decoded.
std::string decoded_bytes(std::string_view segment)
{
    std::string bytes;
    bytes.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        // Both digits must lie inside the segment: "%41" becomes 4 * 16 + 1 = 65, the letter A,
        // while a cut-off "%4" or a bad "%zz" is kept as written.
        if (segment[i] == '%' && i + 2 < segment.size()) {
            auto const high = hex_value(segment[i + 1]);
            auto const low = hex_value(segment[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(segment[i]);
    }
    return bytes;
}

// The request target's path, query dropped, split at its slashes (empty segments kept).
template <typename Each>
void for_each_segment(std::string_view url, Each const& each)
{
    // Without a '?' find gives npos, and substr then keeps the whole URL.
    url = url.substr(0, url.find('?'));
    std::size_t start = 0;
    while (start <= url.size()) {
        auto const end = std::min(url.find('/', start), url.size());
        // The flag says whether a slash followed, so the caller can rebuild the path exactly:
        // "/a/" yields an empty segment and "a", each with a slash, then an empty one without.
        each(url.substr(start, end - start), end < url.size());
        start = end + 1;
    }
}

std::optional<core::MemUnit> unit_of(std::string_view folder) noexcept
{
    if (folder == kInternalName) return core::kInternalMemory;
    if (folder == kSdName) return core::kSdCard;
    return std::nullopt;
}

}   // namespace

std::string_view unit_folder_name(core::MemUnit mem_unit) noexcept
{
    return mem_unit == core::kInternalMemory ? kInternalName : kSdName;
}

std::string unit_folder_path(core::MemUnit mem_unit)
{
    return fmt::format("/{}/{}/", kSongsName, unit_folder_name(mem_unit));
}

std::string all_songs_path()
{
    return fmt::format("/{}/{}/", kSongsName, kAllSongsName);
}

std::string playlists_path()
{
    return fmt::format("/{}/", kPlaylistsName);
}

std::string playlist_folder_path(std::string_view name)
{
    return fmt::format("/{}/{}/", kPlaylistsName, path_segment(name));
}

// Escaping '%' as well as '/' keeps the result reversible: the name "a/b" becomes "a%2Fb", while a
// name that really reads "a%2Fb" becomes "a%252Fb".
std::string path_segment(std::string_view name)
{
    std::string segment;
    segment.reserve(name.size());
    for (auto const c : name) {
        if (c == '%')
            segment += "%25";
        else if (c == '/')
            segment += "%2F";
        else
            segment.push_back(c);
    }
    return segment;
}

// Undoes path_segment and nothing more; other escapes, lower-case "%2f" among them, stay as they
// are. A single pass matters: "%252F" must give "%2F" and not a slash.
std::string segment_name(std::string_view segment)
{
    std::string name;
    name.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment.substr(i, 3) == "%25") {
            name.push_back('%');
            i += 2;
        } else if (segment.substr(i, 3) == "%2F") {
            name.push_back('/');
            i += 2;
        } else {
            name.push_back(segment[i]);
        }
    }
    return name;
}

std::string normalize_url(std::string_view url)
{
    std::string path;
    path.reserve(url.size());
    // Split before decoding: an escaped slash belongs to its segment's name.
    for_each_segment(url, [&](std::string_view segment, bool slash_follows) {
        // Decoding and escaping again settles the spelling: "%2f" ends as "%2F" and "%41" as "A".
        // Malformed bytes are repaired here, which path_decodes lets a caller detect beforehand.
        path += path_segment(text::lossy_utf8(decoded_bytes(segment)));
        if (slash_follows) path.push_back('/');
    });
    return path;
}

bool path_decodes(std::string_view url)
{
    bool decodes = true;
    for_each_segment(url, [&](std::string_view segment, bool) {
        decodes = decodes && text::is_valid_utf8(decoded_bytes(segment));
    });
    return decodes;
}

DavNode resolve_path(std::string_view url)
{
    auto const decoded = normalize_url(url);
    auto segments = std::vector<std::string>();
    // Names are unescaped only after the split, so a playlist called "a/b" remains one segment.
    for (auto const segment : segments_of(trim_trailing_slashes(decoded)))
        segments.push_back(segment_name(segment));
    if (segments.empty()) return node::Root{};
    auto const first = segments[0];
    if (first != kSongsName && first != kPlaylistsName) return node::NotFound{};
    bool const songs = first == kSongsName;
    // The depth alone tells a folder from a song, so a trailing slash makes no difference to the
    // node chosen.
    switch (segments.size()) {
        case 1:
            if (songs) return node::SongsRoot{};
            return node::PlaylistsRoot{};
        case 2:
            if (!songs) return node::PlaylistFolder{segments[1]};
            if (segments[1] == kAllSongsName) return node::AllSongsFolder{};
            if (auto const mem_unit = unit_of(segments[1])) return node::UnitFolder{*mem_unit};
            return node::NotFound{};
        case 3:
            if (!songs) return node::PlaylistSong{segments[1], segments[2]};
            if (segments[1] == kAllSongsName) return node::AllSongsSong{segments[2]};
            if (auto const mem_unit = unit_of(segments[1])) return node::UnitSong{segments[2], *mem_unit};
            return node::NotFound{};
        default:
            return node::NotFound{};
    }
}

std::string extract_filename_from_url(std::string_view url)
{
    auto const decoded = normalize_url(url);
    auto const path = trim_trailing_slashes(decoded);
    auto const slash = path.rfind('/');
    // A path without a slash is its own last segment; for the root the result is empty.
    return segment_name(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view rio_name_to_filename(std::string_view name) noexcept
{
    // "D:\song.mp3" gives "song.mp3". The result is a view into the caller's name and must not
    // outlive it.
    if (name.starts_with("D:\\")) name.remove_prefix(3);
    return name;
}

}   // namespace sablo::webdav
