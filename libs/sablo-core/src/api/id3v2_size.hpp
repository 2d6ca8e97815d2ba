#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace sablo::core {

inline constexpr std::uint32_t kId3v2SizeLimit = 0x1000000;   // largest declared size taken as a tag

// Body size declared by a leading ID3v2 header; empty when there is no tag. A size above the limit
// or one that runs past the end of the data counts as no tag, so nothing reads beyond the data.
std::optional<std::uint64_t> id3v2_body_size(std::span<std::uint8_t const> data);

// The same from the first bytes of a file of data_size bytes, for a file not read yet.
std::optional<std::uint64_t> id3v2_body_size(std::span<std::uint8_t const> head, std::uint64_t data_size);

}   // namespace sablo::core
