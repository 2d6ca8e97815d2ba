#include "sablo/core/protocol/rio_mem.hpp"

#include <fmt/format.h>

#include "sablo/core/error.hpp"
#include "sablo/core/protocol/byte_order.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {

RioMem parse_rio_mem(std::span<std::uint8_t const> bytes)
{
    if (bytes.size() < kRioMemSize)
        throw SabloError::short_buffer("parse_rio_mem", bytes.size(), kRioMemSize);
    RioMem mem;
    mem.total = read_le32(bytes, 16);
    mem.used = read_le32(bytes, 20);
    mem.free = read_le32(bytes, 24);
    mem.opaque_28 = read_le32(bytes, 28);
    mem.label_64 = read_cstr_field(bytes.subspan(64, kRioTextFieldSize));
    mem.label_192 = read_cstr_field(bytes.subspan(192, kRioTextFieldSize));
    return mem;
}

std::string RioMem::format_size() const
{
    constexpr double kMiB = 1048576.0;
    return fmt::format("{:.1f}MB used / {:.1f}MB free / {:.1f}MB total", used / kMiB, free / kMiB,
                       total / kMiB);
}

std::string format_bytes(std::uint64_t count)
{
    if (count < 1024) return fmt::format("{}B", count);
    if (count < 1048576) return fmt::format("{:.1f}KB", static_cast<double>(count) / 1024.0);
    return fmt::format("{:.1f}MB", static_cast<double>(count) / 1048576.0);
}

}   // namespace sablo::core
