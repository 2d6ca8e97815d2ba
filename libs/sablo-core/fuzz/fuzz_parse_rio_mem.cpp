/*
 * Parses arbitrary bytes as a storage record and requires UTF-8 labels and non-empty size texts
 * from any record accepted.
 */
#include "fuzz_check.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/rio_mem.hpp"

using namespace sablo;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    try {
        auto const mem = core::parse_rio_mem(std::span<std::uint8_t const>(data, size));
        fuzz::check(text::is_valid_utf8(mem.label_64) && text::is_valid_utf8(mem.label_192),
                    "labels are UTF-8");
        fuzz::check(!mem.format_size().empty(), "summary");
        fuzz::check(!core::format_bytes(mem.free).empty(), "byte count");
    } catch (core::SabloError const& e) {
        // The try also covers the formatting calls, so a SabloError from them on full-size input
        // breaks this check too.
        fuzz::check(e.kind() == core::ErrorKind::Parse && size < core::kRioMemSize, "only short input fails");
    }
    return 0;
}
