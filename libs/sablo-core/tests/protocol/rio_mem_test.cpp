/*
 * Checks how the storage record is parsed and how byte counts are shown to the user. Records are
 * built by hand with put_le32 and text copies at fixed offsets, then compared with a whole RioMem
 * value. The formatting tests need no record and start from plain numbers.
 */
#include "sablo/core/protocol/rio_mem.hpp"

#include <gmock/gmock.h>

#include "../sablo_error_matcher.hpp"

namespace sablo::core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::IsSabloError;
using testing::Throws;

// Writes the lowest byte first, so 134217728 (0x08000000) becomes 00 00 00 08; `at + 3` must lie
// inside the buffer.
void put_le32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

TEST(RioMem, ReadsTheStorageRecord)
{
    Bytes record(512, 0xEE);   // bytes the parser must not read are noise
    put_le32(record, 16, 134217728);
    put_le32(record, 20, 1048576);
    put_le32(record, 24, 133169152);
    put_le32(record, 28, 42);
    // The text field is cleared before its name goes in, or the 0xEE noise after "Internal" would
    // be read as part of it.
    std::fill(record.begin() + 64, record.begin() + 128, 0);
    std::copy_n("Internal", 8, record.begin() + 64);
    std::fill(record.begin() + 192, record.begin() + 256, 0);
    record[192] = 0xFF;   // invalid UTF-8 becomes U+FFFD, no repair

    auto const mem = parse_rio_mem(record);
    EXPECT_EQ(mem, (RioMem{"Internal", "\xEF\xBF\xBD", 134217728, 1048576, 133169152, 42}));
    EXPECT_EQ(mem.format_size(), "1.0MB used / 127.0MB free / 128.0MB total");

    EXPECT_EQ(parse_rio_mem(Bytes(256, 0)).total, 0u);   // an absent unit still parses
    // The second text field ends at byte 256, so 255 bytes cannot hold a complete record.
    EXPECT_THAT([] { parse_rio_mem(Bytes(255, 0)); },
                Throws<SabloError>(IsSabloError(
                    ErrorKind::Parse, "parse error: parse_rio_mem: buffer too short (got 255, need 256)")));
}

TEST(RioMem, FormatsSizesWithOneDecimal)
{
    struct Case {
        RioMem mem;
        std::string_view text;
    };
    // One MB is 1048576 bytes here, and each figure is rounded by itself: 3670016 gives 3.5, a
    // single byte gives 0.0, and 4294967295 rounds up to 4096.0.
    std::vector<Case> const cases = {
        {{.total = 134217728, .used = 0, .free = 134217728}, "0.0MB used / 128.0MB free / 128.0MB total"},
        {{.total = 1, .used = 1, .free = 0}, "0.0MB used / 0.0MB free / 0.0MB total"},
        {{.total = 4294967295u, .used = 3670016, .free = 4291297279u},
         "3.5MB used / 4092.5MB free / 4096.0MB total"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.mem.format_size(), c.text);
}

TEST(FormatBytes, PicksTheUnitByMagnitude)
{
    struct Case {
        std::uint64_t count;
        std::string_view text;
    };
    // The unit is chosen before rounding, so 1048575 still counts as KB and prints as 1024.0KB. MB
    // is the largest unit shown, even for 5368709120, which no longer fits in 32 bits.
    std::vector<Case> const cases = {
        {0, "0B"},       {512, "512B"},         {1023, "1023B"},    {1024, "1.0KB"},
        {1536, "1.5KB"}, {1048575, "1024.0KB"}, {1048576, "1.0MB"}, {5368709120, "5120.0MB"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(format_bytes(c.count), c.text) << c.count;
}

}   // namespace
}   // namespace sablo::core
