#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Vendor control requests of the player. Each asks for a 12-byte reply whose first byte is the
// status; 0x01 means success.
inline constexpr std::uint8_t kCmd60 = 0x60;   // start handshake; end of write
inline constexpr std::uint8_t kCmd61 = 0x61;
inline constexpr std::uint8_t kCmd63 = 0x63;   // followed by two 64-byte packets
inline constexpr std::uint8_t kCmd65 = 0x65;
inline constexpr std::uint8_t kRioMemI = 0x68;      // storage record of a unit
inline constexpr std::uint8_t kRioFileI = 0x69;     // file record of a slot
inline constexpr std::uint8_t kOpRioWrite = 0x6C;   // upload a new file
inline constexpr std::uint8_t kOpRioRead = 0x70;    // download
inline constexpr std::uint8_t kOpRioDel = 0x78;     // delete
inline constexpr std::uint8_t kRioSetTime = 0x7B;   // clock: value high 16 bits, index low 16 bits
inline constexpr std::uint8_t kOpRioOvwrt = 0x88;   // overwrite; index = the file number's low 16 bits

inline constexpr std::uint16_t kControlReplyLength = 12;
inline constexpr std::uint8_t kStatusOk = 0x01;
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
