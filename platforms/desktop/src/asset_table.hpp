#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The front end's files, compiled into the executable as Brotli streams and served on the app
// scheme. The table itself is generated at build time (asset_data.cpp).
namespace sablo::desktop {

struct AssetEntry {
    std::string_view key;      // path from the site root, "/index.html"
    std::size_t offset;        // where its stream starts in the blob
    std::size_t stored_size;   // bytes of the Brotli stream
    std::size_t size;          // bytes after decompression
};

// Sorted by key.
std::span<AssetEntry const> asset_entries();
std::span<std::uint8_t const> asset_blob();

// One text per script of the table, in key order: "'sha256-" + the standard Base64 of the SHA-256
// of the script + "'". Computed by the build for a content-security policy, which nothing sets.
std::span<std::string_view const> script_hashes();

// The entry's stored stream, or nothing for a key that is not in the table.
std::optional<AssetEntry> find_asset(std::string_view key);

// A served file: decompressed afresh on every request. Nothing for an unknown key or a stream
// that does not decompress.
std::optional<std::string> read_asset(std::string_view key);

// One whole Brotli stream; nothing when it is damaged, cut short or followed by other bytes.
std::optional<std::string> brotli_decompress(std::span<std::uint8_t const> stream, std::size_t size_hint);

// The table key for a request path: the site root is the page.
std::string asset_key_for_path(std::string_view url_path);

// By file extension; JavaScript must be text/javascript or the engine refuses module scripts.
std::string_view content_type_for(std::string_view key);

}   // namespace sablo::desktop
