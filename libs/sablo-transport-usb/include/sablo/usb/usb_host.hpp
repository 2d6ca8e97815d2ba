#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::usb {

inline constexpr std::uint16_t kRioVendorId = 0x045A;
// The finder keeps them in this order; 0x5008 is reachable only by asking for it by id.
inline constexpr std::array<std::uint16_t, 4> kRioProductIds{0x5005, 0x5006, 0x5007, 0x5009};

// One entry of the device picker's listing. A string the device does not report is "".
struct ListedUsbDevice {
    std::string product;
    std::string manufacturer;
    std::string serial;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;

    friend bool operator==(ListedUsbDevice const&, ListedUsbDevice const&) = default;
};

// Where the connection commands find and open devices. The default talks to the USB bus through
// libusb; tests and tools put a simulated player behind it instead. Every failure is a SabloError
// with the texts of the finders and of open_usb_transport.
class UsbHost {
public:
    virtual ~UsbHost() = default;

    // Every connected USB device, players or not, in the host's enumeration order.
    virtual asio::awaitable<std::vector<ListedUsbDevice>> enumerate_usb_devices() = 0;

    // The first player found (find_rio_device), opened and claimed. No start handshake is sent.
    virtual asio::awaitable<std::unique_ptr<core::Transport>> open_rio_device() = 0;

    // The first device with exactly these ids (find_usb_device), opened and claimed.
    virtual asio::awaitable<std::unique_ptr<core::Transport>> open_usb_device(std::uint16_t vendor_id,
                                                                              std::uint16_t product_id) = 0;
};

// The process-wide libusb host. Created on first use and never destroyed, so transports that
// outlive main's locals still have their libusb context.
UsbHost& default_usb_host();

// A libusb host with a libusb context of its own: it sees the bus as it is when it is made.
std::unique_ptr<UsbHost> make_libusb_host();

}   // namespace sablo::usb
