#pragma once
// Byte-to-text decoders shared by the record, playlist and tag readers; UTF-8 itself is sablo/text/utf8.hpp,
// and which code page a legacy text is in, protocol/legacy_text.hpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sablo::core::codec {

// Each byte becomes the character with that code point.
std::string latin1_to_utf8(std::span<std::uint8_t const> bytes);

// Latin-1 with Windows' printable characters in 0x80-0x9F; the five bytes it leaves unassigned stay
// the control characters Latin-1 gives them.
std::string windows_1252_to_utf8(std::span<std::uint8_t const> bytes);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::span<char16_t const> units);

struct GbkOptions {
    // Refuse any two- or four-byte sequence that holds a byte below 0x80: Latin text read back
    // from UTF-8 would otherwise pass as Chinese (E9 6D of "Pokémon" is a valid GBK pair).
    bool high_bytes_only = false;
};

// The WHATWG gb18030 decoder; empty when it meets any malformed or truncated sequence.
std::optional<std::string> decode_gbk(std::span<std::uint8_t const> bytes, GbkOptions options = {});

}   // namespace sablo::core::codec
