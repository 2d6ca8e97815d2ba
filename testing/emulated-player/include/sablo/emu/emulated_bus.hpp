#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sablo/emu/usb_function.hpp"

namespace sablo::emu {

struct EndpointSpec {
    std::uint8_t address = 0;
    std::uint8_t attributes = 2;   // transfer type in the low two bits: 2 bulk, 3 interrupt
    std::uint16_t max_packet = 512;
};

struct DeviceSpec {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string manufacturer;   // "" leaves the string out
    std::string product;
    std::string serial;
    // false: the strings exist only as string descriptors, as when sysfs lacks the attributes.
    bool strings_in_sysfs = true;
    // false: the descriptors are cut short, so no host can read the device's properties.
    bool readable = true;
    std::uint8_t interface_class = 0xff;
    std::vector<EndpointSpec> endpoints{{0x81, 2, 512}, {0x02, 2, 512}};
};

// A Rio S-Series player as it presents itself on the bus.
DeviceSpec rio_player_spec(std::uint16_t product_id = 0x5006);

// USB devices behind umockdev: sysfs entries and /dev/bus/usb nodes whose usbfs requests are
// answered by UsbFunction objects, so libusb runs unmodified against them. Code in this process
// sees them when it runs under umockdev-wrapper; a child sees them with preload_environment().
// Creating the bus sets UMOCKDEV_DIR in this process's environment; one bus at a time.
class EmulatedBus {
public:
    EmulatedBus();
    ~EmulatedBus();
    EmulatedBus(EmulatedBus const&) = delete;
    EmulatedBus& operator=(EmulatedBus const&) = delete;

    // Plugs the device into the next free port of bus 1 and returns its sysfs path. Without a
    // function every transfer stalls; opening and claiming still work.
    std::string add_device(DeviceSpec const& spec, std::shared_ptr<UsbFunction> function = nullptr);

    // Pulls the device out as a user would: the bus announces its removal, its sysfs entry and
    // /dev node go, and every request on a file opened before fails with ENODEV, as usbfs does
    // for a device that is gone. Requests held by the device end with it.
    void unplug(std::string const& sysfs);
    // Puts an unplugged device back on the same port. Files opened before the unplug stay dead.
    void replug(std::string const& sysfs);

    // Whether this process sees the bus: it runs under umockdev-wrapper (or the preload).
    bool visible_here() const;

    // The testbed's root, what UMOCKDEV_DIR must name in a program that uses it.
    std::string root_dir() const;

    // Transfers the host gave up on (cancelled while still pending), over all devices.
    int cancelled_transfers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The preload library that a child needs in LD_PRELOAD to see the bus.
inline constexpr char const* kPreloadLibrary = "libumockdev-preload.so.0";

}   // namespace sablo::emu
