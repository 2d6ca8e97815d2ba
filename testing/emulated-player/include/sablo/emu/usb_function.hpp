#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sablo::emu {

struct SetupPacket {
    std::uint8_t request_type = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    bool is_in() const noexcept { return (request_type & 0x80) != 0; }
};

// How the device ends one transfer: a status as the kernel reports it (0, or a negative errno
// such as -EPIPE for a stall) and, for an IN transfer, the bytes it sends.
struct Completion {
    int status = 0;
    std::vector<std::uint8_t> data;

    static Completion ok(std::vector<std::uint8_t> data = {}) { return {0, std::move(data)}; }
    static Completion stall() { return {-EPIPE, {}}; }
    static Completion error() { return {-EPROTO, {}}; }
};

// nullopt: the device stays silent and the transfer stays pending until the host cancels it.
using Answer = std::optional<Completion>;

// The device side of one emulated USB device. Called on umockdev's worker thread, one request
// at a time per device. The standard descriptor requests never reach it.
class UsbFunction {
public:
    virtual ~UsbFunction() = default;

    virtual Answer control(SetupPacket const& setup, std::span<std::uint8_t const> data_out) = 0;
    virtual Answer bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) = 0;
    virtual Answer bulk_in(std::uint8_t endpoint, std::size_t length) = 0;

    // The device was pulled off the bus: whatever it held for the host and any transfer under
    // way are gone, as a real device loses them with its power.
    virtual void unplugged() {}

    // 0 accepts the claim; an errno (EBUSY…) refuses it.
    virtual int claim_interface(unsigned int number)
    {
        (void)number;
        return 0;
    }
};

}   // namespace sablo::emu
