#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {

// Who wrote a file record, as its flag bits tell. A host like this one sets 0x110 with the
// player's repair mark (bit 0) clear, and stores its texts in UTF-8; any other record may hold
// text in another encoding.
enum class RecordWriter { Host, Other };

RecordWriter record_writer(std::uint32_t bits);

// Decodes a record text field. Valid UTF-8 in a host's record reads as written; text of other
// writers is repaired (GBK, Latin-1, UTF-8 read as Latin-1 once too often). Bytes that are not
// UTF-8 are repaired whoever wrote them.
std::string decode_rio_string(std::span<std::uint8_t const> field, RecordWriter writer);

struct RecordText {
    std::string text{};
    TextReading reading = TextReading::AsStored;
};

// decode_rio_string's text, with how it was read.
RecordText read_rio_text(std::span<std::uint8_t const> field, RecordWriter writer);

}   // namespace sablo::core
