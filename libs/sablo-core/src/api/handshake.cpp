/*
 * Runs the opening exchange with the device as a fixed series of awaited transfers, each finished
 * before the next starts. The clock is set after the first command, and a block of two commands
 * and two bulk reads then repeats. An exception from any step ends the coroutine, so the later
 * steps are not sent.
 */
#include "sablo/core/api/handshake.hpp"

#include <fmt/format.h>

#include "sablo/core/api/send_command.hpp"
#include "sablo/core/error.hpp"

namespace sablo::core {
namespace {

constexpr std::size_t kHandshakePacket = 64;
constexpr std::uint16_t kHandshakePasses = 3;

// The player's clock takes UTC seconds, cut to 32 bits.
std::uint32_t clock_seconds(WallClock const& now)
{
    // An empty WallClock falls back on the system clock.
    auto const time = now ? now() : std::chrono::system_clock::now();
    auto const since_epoch = time.time_since_epoch();
    // Checked before the unsigned cast below, which would turn a negative time into a large
    // positive one.
    if (since_epoch < std::chrono::system_clock::duration::zero())
        throw SabloError::clock_before_epoch(
            std::chrono::duration_cast<std::chrono::duration<double>>(-since_epoch).count());
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}   // namespace

asio::awaitable<void> init_device(Transport& transport, WallClock now)
{
    // Replies and packets are read to keep the exchange in step; their contents carry nothing we use.
    co_await vendor_control_in(transport, kCmd60, 0, 0);
    auto const seconds = clock_seconds(now);
    // The high half goes first: 0x12345678 is sent as 0x1234, then 0x5678.
    co_await vendor_control_in(transport, kRioSetTime, static_cast<std::uint16_t>(seconds >> 16),
                               static_cast<std::uint16_t>(seconds));
    co_await vendor_control_in(transport, kCmd61, 0, 0);
    co_await vendor_control_in(transport, kCmd61, 0, 0);
    co_await vendor_control_in(transport, kCmd65, 0, 0);
    for (std::uint16_t pass = 0; pass < kHandshakePasses; ++pass) {
        co_await vendor_control_in(transport, kCmd60, 0, 0);
        co_await vendor_control_in(transport, kCmd63, pass, 0);
        // Two reads a pass, six in all.
        co_await transport.bulk_in(kBulkIn, kHandshakePacket);
        co_await transport.bulk_in(kBulkIn, kHandshakePacket);
    }
    co_await vendor_control_in(transport, kCmd60, 0, 0);
}

}   // namespace sablo::core
