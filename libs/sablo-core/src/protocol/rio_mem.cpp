/*
 * Reads a memory unit's record, made of sizes, one uninterpreted number and two text labels at
 * fixed offsets, and formats byte counts for display. The units shown as KB and MB are 1024 and
 * 1048576 bytes.
 */
#include "sablo/core/protocol/rio_mem.hpp"

#include <fmt/format.h>

#include "sablo/core/error.hpp"
#include "sablo/core/protocol/byte_order.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {
namespace {

constexpr std::size_t kTotalAt = 16;
constexpr std::size_t kUsedAt = 20;
constexpr std::size_t kFreeAt = 24;
constexpr std::size_t kOpaque28At = 28;
constexpr std::size_t kLabel64At = 64;
constexpr std::size_t kLabel192At = 192;

}   // namespace

RioMem parse_rio_mem(std::span<std::uint8_t const> bytes)
{
    if (bytes.size() < kRioMemSize)
        throw SabloError::short_buffer("parse_rio_mem", bytes.size(), kRioMemSize);
    RioMem mem;
    mem.total = read_le32(bytes, kTotalAt);
    mem.used = read_le32(bytes, kUsedAt);
    mem.free = read_le32(bytes, kFreeAt);
    mem.opaque_28 = read_le32(bytes, kOpaque28At);
    mem.label_64 = read_cstr_field(bytes.subspan(kLabel64At, kRioTextFieldSize));
    mem.label_192 = read_cstr_field(bytes.subspan(kLabel192At, kRioTextFieldSize));
    return mem;
}

std::string RioMem::format_size() const
{
    constexpr double kMiB = 1048576.0;
    // Dividing by a double keeps the fraction: 1572864 bytes show as 1.5MB.
    return fmt::format("{:.1f}MB used / {:.1f}MB free / {:.1f}MB total", used / kMiB, free / kMiB,
                       total / kMiB);
}

std::string format_bytes(std::uint64_t count)
{
    // The unit is chosen before rounding: 1023 gives 1023B, 1536 gives 1.5KB, and 1048575, one
    // byte short of the next unit, gives 1024.0KB.
    if (count < 1024) return fmt::format("{}B", count);
    if (count < 1048576) return fmt::format("{:.1f}KB", static_cast<double>(count) / 1024.0);
    return fmt::format("{:.1f}MB", static_cast<double>(count) / 1048576.0);
}

}   // namespace sablo::core
