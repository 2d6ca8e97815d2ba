#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sablo::core {

inline constexpr std::size_t kRioFileSize = 2048;          // one file record
inline constexpr std::size_t kRioTextFieldSize = 64;       // name, title, artist, album
inline constexpr std::uint32_t kTypeMpg3 = 0x4D504733;     // "MPG3": a song
inline constexpr std::uint32_t kTypePls = 0x504C5320;      // "PLS ": a playlist
inline constexpr std::uint32_t kBitsNeedsRepair = 0x001;   // the player shows the title garbled
inline constexpr std::uint32_t kBitsHostWritten = 0x110;   // set in every record the host writes

// How a record's text was read: as UTF-8 as it stands, or from a legacy code page by the one rule
// for such text, as Western or as Chinese.
enum class TextReading : std::uint8_t { AsStored, Western, Chinese };

// The player's description of one stored file.
struct RioFile {
    std::string name{};
    std::string title{};
    std::string artist{};
    std::string album{};
    std::uint32_t file_no = 0;   // 0 marks an empty slot
    std::uint32_t opaque_4 = 0;
    std::uint32_t size = 0;
    std::uint32_t time = 0;       // seconds
    std::uint32_t mod_date = 0;   // seconds since the Unix epoch
    std::uint32_t bits = 0;
    std::uint32_t type = 0;
    std::uint32_t opaque_36 = 0;
    std::uint32_t bit_rate = 0;   // kbit/s times 128
    // The name field's bytes up to its first NUL, as the player holds them: `name` may be a repair
    // of them. Read from the player only; writes take `name`.
    std::string name_bytes{};
    // Chinese when a text was read from a legacy code page as Chinese, else Western when one was read
    // as Western: the encoding repair stores only Chinese readings, never a guess at Western bytes.
    TextReading legacy_reading = TextReading::AsStored;

    friend bool operator==(RioFile const&, RioFile const&) = default;
};

// A patch for a raw record; an absent field leaves its bytes alone.
struct RioFileUpdate {
    std::optional<std::string> name{};
    std::optional<std::string> title{};
    std::optional<std::string> artist{};
    std::optional<std::string> album{};
    std::optional<std::uint32_t> file_no{};
    std::optional<std::uint32_t> opaque_4{};
    std::optional<std::uint32_t> size{};
    std::optional<std::uint32_t> time{};
    std::optional<std::uint32_t> mod_date{};
    std::optional<std::uint32_t> bits{};
    std::optional<std::uint32_t> type{};
    std::optional<std::uint32_t> opaque_36{};
    std::optional<std::uint32_t> bit_rate{};
};

// Throws SabloError (Parse) for fewer than 2048 bytes; bytes after the record are ignored.
RioFile parse_rio_file(std::span<std::uint8_t const> bytes);

// 2048 bytes; bits always gain 0x110, texts are cut to whole characters within 64 bytes.
std::vector<std::uint8_t> serialize_rio_file(RioFile const& file);

// Patches a raw record kept from the player in place. A present `bits` loses bit 0 and gains 0x110.
void overwrite_rio_file_fields(std::span<std::uint8_t> raw, RioFileUpdate const& update);

// The prefix of `text` that a 64-byte record field keeps: whole UTF-8 characters only.
std::string_view stored_field_text(std::string_view text);

// Whether a record field keeps all of `text`: the one length rule for every name a record holds.
bool field_keeps_whole(std::string_view text);

// Whether a song's record is one the encoding repair is for: flagged as shown garbled, or under a
// host's flags with a title that is not UTF-8 and that the legacy rule reads as Chinese, as a host's
// rewrite that took the flags but not the title leaves it when it cannot be put back.
bool needs_encoding_repair(std::span<std::uint8_t const> raw_record);

// Whether the record's four texts (name, title, artist, album) are ASCII byte for byte.
bool texts_all_ascii(std::span<std::uint8_t const> raw_record);

// Decodes a record text field, repairing GBK and doubly encoded UTF-8.
std::string decode_rio_string(std::span<std::uint8_t const> field);

// Decodes a NUL-terminated field as lossy UTF-8, with no repair.
std::string read_cstr_field(std::span<std::uint8_t const> field);

}   // namespace sablo::core
