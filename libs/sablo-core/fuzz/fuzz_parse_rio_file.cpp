/*
 * Parses arbitrary bytes as a file record, then takes the result through two write paths: a full
 * serialize and reparse, which must keep the numbers, and a patch of the raw bytes, which must
 * leave the rest alone. An exception after the first parse is not caught and ends the run as a
 * crash.
 */
#include <algorithm>
#include <tuple>
#include <vector>

#include "fuzz_check.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/rio_file.hpp"

using namespace sablo;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> const bytes(data, size);
    core::RioFile file;
    try {
        file = core::parse_rio_file(bytes);
    } catch (core::SabloError const& e) {
        // The raw copy further down takes kRioFileSize bytes from the input, so shorter input has
        // to leave here.
        fuzz::check(e.kind() == core::ErrorKind::Parse && size < core::kRioFileSize,
                    "only short input fails");
        return 0;
    }
    for (auto const* text : {&file.name, &file.title, &file.artist, &file.album})
        fuzz::check(text::is_valid_utf8(*text), "decoded text is UTF-8");

    // Written back, every number survives and every text is whole UTF-8 within its field.
    auto const record = core::serialize_rio_file(file);
    fuzz::check(record.size() == core::kRioFileSize, "record size");
    auto again = core::parse_rio_file(record);
    auto expected = file;
    // Serializing sets these bits, so they come back even when the input lacked them.
    expected.bits |= core::kBitsHostWritten;
    fuzz::check(
        std::tie(again.file_no, again.opaque_4, again.size, again.time, again.mod_date, again.bits,
                 again.type, again.opaque_36, again.bit_rate) ==
            std::tie(expected.file_no, expected.opaque_4, expected.size, expected.time, expected.mod_date,
                     expected.bits, expected.type, expected.opaque_36, expected.bit_rate),
        "numbers round-trip");
    for (auto const* text : {&file.name, &file.title, &file.artist, &file.album}) {
        // Text too long for its field must be cut between characters: a three-byte character with
        // two bytes of room left is dropped whole.
        auto const kept = core::stored_field_text(*text);
        fuzz::check(kept.size() <= core::kRioTextFieldSize && text::is_valid_utf8(kept),
                    "stored text is whole UTF-8");
    }

    // Patching the raw record with what was read changes no byte the record does not model.
    std::vector<std::uint8_t> raw(bytes.begin(), bytes.begin() + core::kRioFileSize);
    auto const before = raw;
    core::overwrite_rio_file_fields(raw, {.name = file.name, .title = file.title, .file_no = file.file_no});
    // Together the two ranges let the patch alter only bytes 0 to 3 and the 128 bytes from 192 to
    // 319.
    fuzz::check(std::equal(raw.begin() + 4, raw.begin() + 192, before.begin() + 4), "numbers untouched");
    fuzz::check(std::equal(raw.begin() + 320, raw.end(), before.begin() + 320), "tail untouched");
    return 0;
}
