#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

inline constexpr int kCommandAttempts = 4;
inline constexpr std::chrono::milliseconds kCommandRetryPause{50};

// The reply as received, at most 12 bytes; an empty reply reads as status 0x00.
using ControlReply = std::vector<std::uint8_t>;

// The setup word of one request of the protocol (vendor, device, IN, 12 bytes asked for).
constexpr ControlSetup command_setup(std::uint8_t request, std::uint16_t value, std::uint16_t index)
{
    return {request, value, index, kControlReplyLength};
}

// Sends a request until it answers status 0x01: four attempts, each followed by a 50 ms pause
// when it fails (the last one too). Throws the last failure: the transport's Usb error or
// Device "send_command(0x{:02x}, {}, {}): status[0]=0x{:02x} (expected 0x01)".
asio::awaitable<ControlReply> send_command(Transport& transport, std::uint8_t request, std::uint16_t value,
                                           std::uint16_t index);

// One request, no status check, no retry; transport failures are thrown unchanged.
asio::awaitable<ControlReply> vendor_control_in(Transport& transport, std::uint8_t request,
                                                std::uint16_t value, std::uint16_t index);

}   // namespace sablo::core
