#include "api/zlib_inflate.hpp"

#include <zlib.h>

#include <limits>

namespace sablo::core {

std::optional<std::vector<std::uint8_t>> inflate_exactly(std::span<std::uint8_t const> stream,
                                                         std::uint64_t size)
{
    if (size > kLargestInflatedSize || stream.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    // One byte of room beyond the size, so a stream that holds more is seen to.
    std::vector<std::uint8_t> out(size + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    // zlib's input pointer is not const, though inflate only reads through it
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    auto const status = inflate(&z, Z_FINISH);
    auto const produced = z.total_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END || produced != size) return std::nullopt;
    out.resize(size);
    return out;
}

}   // namespace sablo::core
