/*
 * Decodes arbitrary bytes as a record text field under two writer settings and as a plain string,
 * and requires valid UTF-8 from all three. Input that is already UTF-8 or ASCII must also come
 * back byte for byte.
 */
#include <algorithm>

#include "fuzz_check.hpp"
#include "sablo/core/protocol/record_writer.hpp"
#include "sablo/core/protocol/rio_file.hpp"

using namespace sablo;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> const field(data, size);
    auto const text = core::decode_rio_string(field, core::RecordWriter::Other);
    fuzz::check(text::is_valid_utf8(text), "decoded text is UTF-8");
    auto const as_written = core::decode_rio_string(field, core::RecordWriter::Host);
    fuzz::check(text::is_valid_utf8(as_written), "host text is UTF-8");
    auto const plain = core::read_cstr_field(field);
    fuzz::check(text::is_valid_utf8(plain), "plain text is UTF-8");

    // A field that is already ASCII comes back unchanged.
    auto const used = field.first(std::min<std::size_t>(size, core::kRioTextFieldSize));
    // The text ends at the first zero byte, or at the field size when there is none: A, B, 0, C
    // compares as "AB".
    auto const end = std::find(used.begin(), used.end(), std::uint8_t{0});
    // What a host stores as UTF-8 reads back as written.
    if (text::is_valid_utf8(std::span<std::uint8_t const>(used.begin(), end)))
        fuzz::check(as_written == std::string(used.begin(), end), "host UTF-8 unchanged");
    // An empty range passes all_of, so a field starting with zero must decode to an empty string.
    if (std::all_of(used.begin(), end, [](std::uint8_t b) { return b < 0x80; }))
        fuzz::check(text == std::string(used.begin(), end), "ASCII unchanged");
    return 0;
}
