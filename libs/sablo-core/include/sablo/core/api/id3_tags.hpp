#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace sablo::core {

// Texts of a leading ID3v2 tag; empty where the tag has no such frame.
struct Id3Tags {
    std::string title{};
    std::string artist{};
    std::string album{};

    friend bool operator==(Id3Tags const&, Id3Tags const&) = default;
};

// Never fails: a malformed or truncated tag yields fewer or empty texts.
Id3Tags read_id3_tags(std::span<std::uint8_t const> data);

}   // namespace sablo::core
