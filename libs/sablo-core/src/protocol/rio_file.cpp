/*
 * Converts song records between their fixed byte layout and RioFile, and decides how the text in
 * them was encoded. Parsing looks at the flags first, because record_writer's answer decides how
 * far read_rio_text may go in reinterpreting valid UTF-8. Writing goes either into a fresh zeroed
 * record or over chosen fields of an existing one, and both paths cut text through
 * stored_field_text so that it reads back in the same encoding.
 */
#include "sablo/core/protocol/rio_file.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "protocol/legacy_text.hpp"
#include "protocol/text_codec.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/byte_order.hpp"
#include "sablo/core/protocol/record_writer.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::core {
namespace {

constexpr std::size_t kFileNoAt = 0;
constexpr std::size_t kOpaque4At = 4;
constexpr std::size_t kSizeAt = 8;
constexpr std::size_t kTimeAt = 12;
constexpr std::size_t kModDateAt = 16;
constexpr std::size_t kBitsAt = 20;
constexpr std::size_t kTypeAt = 24;
constexpr std::size_t kOpaque36At = 36;
constexpr std::size_t kBitRateAt = 40;
constexpr std::size_t kNameAt = 192;
constexpr std::size_t kTitleAt = 256;
constexpr std::size_t kArtistAt = 320;
constexpr std::size_t kAlbumAt = 384;

// The field is cleared first so no tail of a longer old text stays behind the new one. Text that
// fills the field leaves no zero after it, which the readers accept by stopping at the field's
// end.
void write_text_field(std::span<std::uint8_t> record, std::size_t offset, std::string_view text)
{
    auto const field = record.subspan(offset, kRioTextFieldSize);
    std::fill(field.begin(), field.end(), 0);
    auto const kept = stored_field_text(text);
    std::copy(kept.begin(), kept.end(), field.begin());
}

std::string read_name_bytes(std::span<std::uint8_t const> field)
{
    auto const end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(text::as_chars(field.first(static_cast<std::size_t>(end - field.begin()))));
}

}   // namespace

// The repair flag alone is enough. Without it, a record counts only if it carries the host flag
// and its title, up to the first zero, is not UTF-8 and reads as Chinese. Name, artist and album
// are not looked at, and a buffer too short for a record gives false.
bool needs_encoding_repair(std::span<std::uint8_t const> raw_record)
{
    if (raw_record.size() < kRioFileSize) return false;
    auto const bits = read_le32(raw_record, kBitsAt);
    if ((bits & kBitsNeedsRepair) != 0) return true;
    if (record_writer(bits) != RecordWriter::Host) return false;
    auto const field = raw_record.subspan(kTitleAt, kRioTextFieldSize);
    auto const title =
        field.first(static_cast<std::size_t>(std::find(field.begin(), field.end(), 0) - field.begin()));
    return !text::is_valid_utf8(title) &&
           codec::read_legacy_text(title).script == codec::LegacyScript::Chinese;
}

bool texts_all_ascii(std::span<std::uint8_t const> raw_record)
{
    if (raw_record.size() < kRioFileSize) return false;
    // The four text fields lie end to end, so one range covers them. Bytes behind a terminating
    // zero count too: a stale high byte there gives false.
    return std::all_of(raw_record.begin() + kNameAt, raw_record.begin() + kAlbumAt + kRioTextFieldSize,
                       [](std::uint8_t b) { return b < 0x80; });
}

RioFile parse_rio_file(std::span<std::uint8_t const> bytes)
{
    if (bytes.size() < kRioFileSize)
        throw SabloError::short_buffer("parse_rio_file", bytes.size(), kRioFileSize);
    auto const writer = record_writer(read_le32(bytes, kBitsAt));
    RioFile file;
    auto const text = [&](std::size_t offset) {
        auto read = read_rio_text(bytes.subspan(offset, kRioTextFieldSize), writer);
        // One value stands for the whole record: the greatest among the four fields, so the order
        // of TextReading's enumerators decides which reading wins.
        file.legacy_reading = std::max(file.legacy_reading, read.reading);
        return std::move(read.text);
    };
    file.name = text(kNameAt);
    file.name_bytes = read_name_bytes(bytes.subspan(kNameAt, kRioTextFieldSize));
    file.title = text(kTitleAt);
    file.artist = text(kArtistAt);
    file.album = text(kAlbumAt);
    file.file_no = read_le32(bytes, kFileNoAt);
    file.opaque_4 = read_le32(bytes, kOpaque4At);
    file.size = read_le32(bytes, kSizeAt);
    file.time = read_le32(bytes, kTimeAt);
    file.mod_date = read_le32(bytes, kModDateAt);
    file.bits = read_le32(bytes, kBitsAt);
    file.type = read_le32(bytes, kTypeAt);
    file.opaque_36 = read_le32(bytes, kOpaque36At);
    file.bit_rate = read_le32(bytes, kBitRateAt);
    return file;
}

std::vector<std::uint8_t> serialize_rio_file(RioFile const& file)
{
    // Offsets that no field below covers stay zero, so bytes RioFile doesn't hold are not carried
    // over from a parsed record; overwrite_rio_file_fields keeps them.
    std::vector<std::uint8_t> record(kRioFileSize, 0);
    std::span<std::uint8_t> const out{record};
    write_le32(out, kFileNoAt, file.file_no);
    write_le32(out, kOpaque4At, file.opaque_4);
    write_le32(out, kSizeAt, file.size);
    write_le32(out, kTimeAt, file.time);
    write_le32(out, kModDateAt, file.mod_date);
    write_le32(out, kBitsAt, file.bits | kBitsHostWritten);
    write_le32(out, kTypeAt, file.type);
    write_le32(out, kOpaque36At, file.opaque_36);
    write_le32(out, kBitRateAt, file.bit_rate);
    write_text_field(out, kNameAt, file.name);
    write_text_field(out, kTitleAt, file.title);
    write_text_field(out, kArtistAt, file.artist);
    write_text_field(out, kAlbumAt, file.album);
    return record;
}

void overwrite_rio_file_fields(std::span<std::uint8_t> raw, RioFileUpdate const& update)
{
    // A shorter buffer is not a record; leave it as it is rather than write past its end.
    if (raw.size() < kRioFileSize) return;
    // An empty optional leaves its field's bytes untouched, whereas a value of 0 or an empty
    // string is written.
    auto const number = [&](std::size_t offset, std::optional<std::uint32_t> const& value) {
        if (value) write_le32(raw, offset, *value);
    };
    number(kFileNoAt, update.file_no);
    number(kOpaque4At, update.opaque_4);
    number(kSizeAt, update.size);
    number(kTimeAt, update.time);
    number(kModDateAt, update.mod_date);
    // Whatever the caller's flags say, the repair mark goes and the host mark is set, so
    // record_writer answers Host for the result.
    if (update.bits)
        write_le32(raw, kBitsAt, (*update.bits & ~(kBitsHostWritten | kBitsNeedsRepair)) | kBitsHostWritten);
    number(kTypeAt, update.type);
    number(kOpaque36At, update.opaque_36);
    number(kBitRateAt, update.bit_rate);
    auto const text = [&](std::size_t offset, std::optional<std::string> const& value) {
        if (value) write_text_field(raw, offset, *value);
    };
    text(kNameAt, update.name);
    text(kTitleAt, update.title);
    text(kArtistAt, update.artist);
    text(kAlbumAt, update.album);
}

bool field_keeps_whole(std::string_view text)
{
    return stored_field_text(text).size() == text.size();
}

std::string_view stored_field_text(std::string_view text)
{
    // Cut on a UTF-8 boundary so the field never ends in half a character, which would make the
    // whole field read back as another encoding.
    return text::utf8_prefix(text, kRioTextFieldSize);
}

RecordWriter record_writer(std::uint32_t bits)
{
    // Both flags are tested at once: a record marked for repair counts as Other even when the host
    // flag is set.
    return (bits & (kBitsHostWritten | kBitsNeedsRepair)) == kBitsHostWritten ? RecordWriter::Host
                                                                              : RecordWriter::Other;
}

std::string decode_rio_string(std::span<std::uint8_t const> field)
{
    return decode_rio_string(field, RecordWriter::Other);
}

std::string decode_rio_string(std::span<std::uint8_t const> field, RecordWriter writer)
{
    return read_rio_text(field, writer).text;
}

// Decodes up to the first zero, or the whole field if it has none. Ill-formed UTF-8 goes to the
// legacy rule whoever wrote it; valid UTF-8 from a Host record is taken as it stands; from another
// writer it is first tested for text that was decoded wrongly before it was stored.
RecordText read_rio_text(std::span<std::uint8_t const> field, RecordWriter writer)
{
    field = field.first(std::min(field.size(), kRioTextFieldSize));
    auto const end = std::find(field.begin(), field.end(), std::uint8_t{0});
    auto const bytes = field.first(static_cast<std::size_t>(end - field.begin()));
    if (bytes.empty()) return {};

    if (!text::is_valid_utf8(bytes)) {
        auto legacy = codec::read_legacy_text(bytes);
        return {std::move(legacy.text),
                legacy.script == codec::LegacyScript::Chinese ? TextReading::Chinese : TextReading::Western};
    }

    std::string text(bytes.begin(), bytes.end());
    // A host like this one stores UTF-8 as given: "Canção" is Portuguese, not GBK read as Latin-1.
    if (writer == RecordWriter::Host) return {std::move(text)};
    bool all_ascii = true;
    bool above_latin1 = false;
    // Valid UTF-8: a lead byte above 0xC3 starts a character above U+00FF.
    for (auto const b : bytes) {
        if (b >= 0x80) all_ascii = false;
        if (b >= 0xC4) above_latin1 = true;
    }
    if (all_ascii) return {std::move(text)};
    if (above_latin1) {
        if (auto chinese = codec::chinese_behind_utf8(bytes))
            return {*std::move(chinese), TextReading::Chinese};
        return {std::move(text)};
    }

    // Every character is at most U+00FF: this may be text that was decoded as Latin-1 once too often.
    std::vector<std::uint8_t> narrowed;
    narrowed.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] < 0x80) {
            narrowed.push_back(bytes[i]);
        } else {   // C2 or C3 followed by one continuation byte
            // C3 A9 becomes 0xC0 | 0x29 = E9. Reading bytes[i + 1] stays in range because valid
            // UTF-8 never ends on a lead byte.
            narrowed.push_back(static_cast<std::uint8_t>((bytes[i] & 0x03) << 6 | (bytes[i + 1] & 0x3F)));
            ++i;
        }
    }
    // C3 A4 C2 BD C2 A0, for example, narrows to E4 BD A0, the UTF-8 form of 你, so the narrowed
    // bytes are the text. The GBK reading is tried only when this fails.
    if (text::is_valid_utf8(narrowed)) return {std::string(narrowed.begin(), narrowed.end())};
    if (auto chinese = codec::chinese_behind_latin1(narrowed))
        return {*std::move(chinese), TextReading::Chinese};
    return {std::move(text)};
}

// Unlike read_rio_text, this tries no legacy code page; ill-formed bytes are left to lossy_utf8.
std::string read_cstr_field(std::span<std::uint8_t const> field)
{
    field = field.first(std::min(field.size(), kRioTextFieldSize));
    auto const end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return text::lossy_utf8(field.first(static_cast<std::size_t>(end - field.begin())));
}

}   // namespace sablo::core
