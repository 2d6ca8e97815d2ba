/*
 * Serves files from a constant table and one blob of Brotli streams. A request path becomes a key,
 * a binary search finds its entry, and read_asset cuts out the stream, decompresses it into a new
 * string and lets the kernel drop the stored pages. No decoded file is kept between calls, so
 * requests share nothing but the constant data.
 */
#include "asset_table.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>
#include <sys/mman.h>
#include <unistd.h>

namespace sablo::desktop {

std::optional<AssetEntry> find_asset(std::string_view key)
{
    auto const entries = asset_entries();
    // Stops at the first key not less than the wanted one, so both the end and a different key
    // mean it is absent. This relies on the table being sorted by key.
    auto const it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](AssetEntry const& e, std::string_view k) { return e.key < k; });
    if (it == entries.end() || it->key != key) return std::nullopt;
    return *it;
}

namespace {

// The stored bytes are read once per request: the kernel may drop their pages of the executable
// until the next one reads them from the file again.
void release_pages(std::span<std::uint8_t const> bytes)
{
    // The start is rounded up and the end down, so pages shared with neighbouring data stay. With
    // 4096-byte pages, 10,000 bytes at address 10,000 give 12,288 to 16,384, a single page.
    auto const page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto const address = reinterpret_cast<std::uintptr_t>(bytes.data());
    auto const begin = (address + page - 1) / page * page;
    auto const end = (address + bytes.size()) / page * page;
    // the whole pages inside the span, reached from its start so the pointer keeps its origin
    auto* const first = const_cast<std::uint8_t*>(bytes.data()) + (begin - address);
    // A short span may hold no whole page; begin can then exceed end, and the unsigned difference
    // would wrap.
    if (begin < end) madvise(first, end - begin, MADV_DONTNEED);
}

}   // namespace

std::optional<std::string> read_asset(std::string_view key)
{
    auto const entry = find_asset(key);
    if (!entry) return std::nullopt;
    auto const blob = asset_blob();
    // The offset is checked first so that the subtraction cannot wrap, and no sum is formed that
    // could overflow. In a blob of 100 bytes, offset 90 with 20 stored fails because only 10
    // remain.
    if (entry->offset > blob.size() || entry->stored_size > blob.size() - entry->offset) return std::nullopt;
    auto const stored = blob.subspan(entry->offset, entry->stored_size);
    auto decoded = brotli_decompress(stored, entry->size);
    // Must follow the decoding, which reads these pages; the result is a copy and does not depend
    // on them.
    release_pages(stored);
    if (!decoded || decoded->size() != entry->size) return std::nullopt;
    return decoded;
}

std::optional<std::string> brotli_decompress(std::span<std::uint8_t const> stream, std::size_t size_hint)
{
    auto* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (decoder == nullptr) return std::nullopt;
    std::string out;
    // The hint only saves regrowth. The minimum of 64 gives the doubling below something to double
    // when the hint is 0.
    out.resize(std::max<std::size_t>(size_hint, 64));
    std::size_t available_in = stream.size();
    std::uint8_t const* next_in = stream.data();
    std::size_t written = 0;
    BrotliDecoderResult result;
    do {
        if (written == out.size()) out.resize(out.size() * 2);
        std::size_t available_out = out.size() - written;
        // Recomputed each round, because growing the string may move its buffer.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out,
                                               nullptr);
        // With a hint of 100 and 250 bytes of output, the buffer grows from 100 to 200 to 400
        // while this count tracks what is filled.
        written = out.size() - available_out;
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // The whole input was offered at once, so a decoder asking for more ends the loop and the
    // stream counts as cut short.
    BrotliDecoderDestroyInstance(decoder);
    // Trailing bytes after a complete stream mean the entry is not what the build stored.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    out.resize(written);
    return out;
}

std::string asset_key_for_path(std::string_view url_path)
{
    if (url_path.empty() || url_path == "/") return "/index.html";
    if (url_path.front() != '/') return "/" + std::string(url_path);
    return std::string(url_path);
}

std::string_view content_type_for(std::string_view key)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".ttf", "font/ttf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    auto const slash = key.rfind('/');
    // Only the last path segment is searched, so a dot in a folder name is no extension:
    // "/v1.2/LICENSE" falls to the default type. The last dot decides, which makes "/app.js.map"
    // JSON, and case matters, so ".PNG" is unknown.
    auto const name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    auto const extension = name.substr(dot);
    for (auto const& [ext, type] : kTypes)
        if (extension == ext) return type;
    return "application/octet-stream";
}

}   // namespace sablo::desktop
