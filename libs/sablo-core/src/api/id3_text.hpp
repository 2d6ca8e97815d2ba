#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sablo::core {

// The text of one frame, by its leading encoding byte. Never fails.
std::string decode_id3_text(std::span<std::uint8_t const> frame_data);

// Whether a decoded text says something: not empty, and no replacement character or C1 control
// (what bytes Windows-1252 leaves unassigned become), which only a frame read wrongly holds.
bool readable_text(std::string_view text);

}   // namespace sablo::core
