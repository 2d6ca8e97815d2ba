/*
 * Feeds arbitrary bytes to the playlist parser, which must either throw a Parse error, ending the
 * run, or give entries that fit in the input. Accepted entries then have to survive a rewrite and
 * an append to the raw input.
 */
#include "fuzz_check.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/fidl.hpp"

using namespace sablo;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::span<std::uint8_t const> const content(data, size);
    std::vector<core::PlaylistEntry> entries;
    try {
        entries = core::parse_fidl(content);
    } catch (core::SabloError const& e) {
        fuzz::check(e.kind() == core::ErrorKind::Parse, "parse error kind");
        return 0;
    }
    fuzz::check(core::kFidlHeaderSize + entries.size() * core::kFidlEntrySize <= size,
                "entries lie in the data");

    // A freshly written file reads back as the same entries, and an append adds exactly one.
    auto const written = core::serialize_fidl(entries);
    fuzz::check(core::parse_fidl(written) == entries, "serialize round-trips");
    auto const appended = core::parse_fidl(core::append_to_fidl(content, 0x4005, {0, 0, 1}));
    // The size goes first: std::equal reads entries.size() elements from `appended` and has no
    // bound of its own there.
    fuzz::check(appended.size() == entries.size() + 1, "append adds one");
    fuzz::check(std::equal(entries.begin(), entries.end(), appended.begin()), "append keeps the others");
    return 0;
}
