#pragma once
// The share as a WebDAV client meets it: the names clients send, and what a client reads back
// from a folder's listing.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/text/utf8.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::test {

// A song's name as a client puts it, and whether the share can list it back as given.
struct ClientName {
    std::string name;
    bool listable = true;
};

// The name a record keeps the song under.
inline std::string record_name_of(std::string_view name)
{
    return "D:\\" + std::string(name);
}

// Names clients send: accented and CJK letters, spaces, a backslash, a slash, a control
// character, the player's own "D:\" in front, names filling the record's field and one byte past
// it, and (when `clash` is given) the name of a song already there. `below(n)` picks one of n.
inline ClientName client_name(std::function<std::size_t(std::size_t)> const& below, int id,
                              std::optional<std::string> const& clash)
{
    auto const fill = [&](std::size_t bytes) {
        auto stem = fmt::format("长{}", id);
        while (stem.size() + 4 < bytes)
            stem += 'x';
        return stem + ".mp3";
    };
    std::vector<std::string> const names = {
        fmt::format("Café {}.mp3", id),
        fmt::format("晴天 {}.mp3", id),
        fmt::format("a b  {}.mp3", id),
        fmt::format("back\\slash {}.mp3", id),
        fmt::format("AC/DC {}.mp3", id),
        fmt::format("100% {}.mp3", id),
        fmt::format("tab\t{}.mp3", id),
        fmt::format("D:\\drive {}.mp3", id),
        fill(61),
        fill(62),
    };
    if (clash && below(4) == 0) return {*clash, true};
    auto name = names[below(names.size())];
    bool const control = name.find('\t') != std::string::npos;
    bool const listable =
        !control && !name.starts_with("D:\\") && core::field_keeps_whole(record_name_of(name));
    return {std::move(name), listable};
}

// One path segment as a client escapes it: every byte but the unreserved ones, '/' included.
inline std::string client_segment(std::string_view name)
{
    std::string out;
    for (auto const c : name) {
        auto const byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~')
            out += c;
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

// The name as a client that writes Latin-1 escapes it ("Café" as "Caf%E9"); nothing for a name
// with a character Latin-1 lacks or none beyond ASCII.
inline std::optional<std::string> latin1_segment(std::string_view name)
{
    std::string out;
    bool beyond_ascii = false;
    for (std::size_t at = 0; at < name.size();) {
        auto const c = text::decode_at(name, at);
        if (!c.valid || c.code_point > 0xFF) return std::nullopt;
        beyond_ascii = beyond_ascii || c.code_point > 0x7F;
        auto const byte = static_cast<unsigned char>(c.code_point);
        if (std::isalnum(byte) && byte < 0x80)
            out += static_cast<char>(byte);
        else
            out += fmt::format("%{:02X}", byte);
        at += c.size;
    }
    if (!beyond_ascii) return std::nullopt;
    return out;
}

// A file a folder's listing names: its href, as the share keys it, and the file number and size
// its etag carries (a playlist's folder holds songs of both units, whose numbers may be the same).
struct ListedFile {
    std::string href;
    std::uint32_t file_no = 0;
    std::uint64_t size = 0;
    std::string etag;
};

// A scan rather than a regular expression: the session reads every listing after every step.
inline std::vector<ListedFile> listed_files(std::string_view xml)
{
    auto const between = [&](std::string_view block, std::string_view open, std::string_view close) {
        auto const start = block.find(open);
        if (start == std::string_view::npos) return std::string_view();
        auto const from = start + open.size();
        auto const end = block.find(close, from);
        return end == std::string_view::npos ? std::string_view() : block.substr(from, end - from);
    };
    std::vector<ListedFile> out;
    for (std::size_t at = xml.find("<D:response>"); at != std::string_view::npos;) {
        auto const end = xml.find("</D:response>", at);
        auto const block = xml.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? end : xml.find("<D:response>", end);
        auto const etag = between(block, "<D:getetag>", "<");
        constexpr std::string_view kFile = "\"file-";
        if (!etag.starts_with(kFile)) continue;
        ListedFile file{webdav::normalize_url(std::string(between(block, "<D:href>", "<"))), 0, 0,
                        std::string(etag)};
        auto const numbers = etag.substr(kFile.size());
        auto const dash = numbers.find('-');
        auto const parsed = std::from_chars(numbers.data(), numbers.data() + dash, file.file_no);
        auto const rest = numbers.substr(dash + 1);
        auto const sized = std::from_chars(rest.data(), rest.data() + rest.size(), file.size);
        if (dash == std::string_view::npos || parsed.ec != std::errc() || sized.ec != std::errc()) continue;
        out.push_back(std::move(file));
    }
    return out;
}

}   // namespace sablo::test
