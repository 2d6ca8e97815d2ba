#include <algorithm>
#include <optional>
#include <vector>

#include "sablo/text/utf8.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

int hex_value(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trim_trailing_slashes(std::string_view path) noexcept
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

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

std::string normalize_url(std::string_view url)
{
    url = url.substr(0, url.find('?'));
    std::string bytes;
    bytes.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            auto const high = hex_value(url[i + 1]);
            auto const low = hex_value(url[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(url[i]);
    }
    return text::lossy_utf8(bytes);
}

DavNode resolve_path(std::string_view url)
{
    auto const decoded = normalize_url(url);
    auto const segments = segments_of(trim_trailing_slashes(decoded));
    if (segments.empty()) return node::Root{};
    auto const first = segments[0];
    if (first != kSongsName && first != kPlaylistsName) return node::NotFound{};
    bool const songs = first == kSongsName;
    switch (segments.size()) {
        case 1:
            if (songs) return node::SongsRoot{};
            return node::PlaylistsRoot{};
        case 2:
            if (!songs) return node::PlaylistFolder{std::string(segments[1])};
            if (segments[1] == kAllSongsName) return node::AllSongsFolder{};
            if (auto const mem_unit = unit_of(segments[1])) return node::UnitFolder{*mem_unit};
            return node::NotFound{};
        case 3:
            if (!songs) return node::PlaylistSong{std::string(segments[1]), std::string(segments[2])};
            if (auto const mem_unit = unit_of(segments[1]))
                return node::UnitSong{std::string(segments[2]), *mem_unit};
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
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view rio_name_to_filename(std::string_view name) noexcept
{
    if (name.starts_with("D:\\")) name.remove_prefix(3);
    return name;
}

}   // namespace sablo::webdav
