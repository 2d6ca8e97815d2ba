/*
 * Sends a control request to the player: send_command retries until the reply's first byte is the
 * ok status, while vendor_control_in asks once and returns the reply unchecked.
 */
#include "sablo/core/api/send_command.hpp"

#include <optional>

#include <fmt/format.h>

#include "sablo/core/error.hpp"
#include "sablo/core/event_loop.hpp"

namespace sablo::core {

asio::awaitable<ControlReply> send_command(Transport& transport, std::uint8_t request, std::uint16_t value,
                                           std::uint16_t index)
{
    std::optional<SabloError> last;
    for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
        try {
            auto reply = co_await transport.control_in(command_setup(request, value, index));
            // An empty reply is read as status 0, since it has no first byte to look at.
            auto const status = reply.empty() ? std::uint8_t{0} : reply[0];
            if (status == kStatusOk) co_return reply;
            last = SabloError::command_status(request, value, index, status);
        } catch (SabloError const& e) {
            // a player off the bus answers no retry
            if (transport.lost()) throw;
            last = e;
        }
        // The pause follows the last attempt as well, so a failed command always costs 200 ms.
        co_await pause(kCommandRetryPause);
    }
    // An attempt that neither returned nor threw has set `last`, so the final throw is reached
    // only if kCommandAttempts allows no attempt.
    if (last) throw *last;
    throw SabloError::command_unreachable();
}

asio::awaitable<ControlReply> vendor_control_in(Transport& transport, std::uint8_t request,
                                                std::uint16_t value, std::uint16_t index)
{
    co_return co_await transport.control_in(command_setup(request, value, index));
}

}   // namespace sablo::core
