#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace sablo::core {

// Body size declared by a leading ID3v2 header; empty when there is no tag. A size above the limit
// or one that runs past the end of the data counts as no tag, so nothing reads beyond the data.
std::optional<std::uint64_t> id3v2_body_size(std::span<std::uint8_t const> data);

}   // namespace sablo::core
