#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace sablo::core {

// The text of one frame, by its leading encoding byte. Never fails.
std::string decode_id3_text(std::span<std::uint8_t const> frame_data);

}   // namespace sablo::core
