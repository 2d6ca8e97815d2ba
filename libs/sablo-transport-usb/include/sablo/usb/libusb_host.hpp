#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sablo/usb/usb_host.hpp"
#include "sablo/usb/usb_transport.hpp"

namespace sablo::usb {

// The USB host over one libusb context of its own. The finders and the listing run synchronously
// in the caller's thread; they never touch a device slot.
class LibusbHost final : public UsbHost {
public:
    explicit LibusbHost(TransferLimits limits = {});

    // The first player in enumeration order. Usb "list_devices: {}", Device when none is there.
    UsbDevice find_rio_device();
    // The first device with exactly these ids.
    UsbDevice find_usb_device(std::uint16_t vendor_id, std::uint16_t product_id);
    // Every device whose descriptor can be read, in enumeration order.
    std::vector<ListedUsbDevice> list_usb_devices();

    asio::awaitable<std::vector<ListedUsbDevice>> enumerate_usb_devices() override;
    asio::awaitable<std::unique_ptr<core::Transport>> open_rio_device() override;
    asio::awaitable<std::unique_ptr<core::Transport>> open_usb_device(std::uint16_t vendor_id,
                                                                      std::uint16_t product_id) override;

private:
    std::shared_ptr<libusb_context> context();
    template <class Keep>
    std::vector<UsbDevice> devices(Keep keep);

    TransferLimits limits_;
    std::mutex context_mutex_;
    std::shared_ptr<libusb_context> context_;
};

// The finders and the listing on the process-wide host (default_usb_host()).
UsbDevice find_rio_device();
UsbDevice find_usb_device(std::uint16_t vendor_id, std::uint16_t product_id);
std::vector<ListedUsbDevice> enumerate_usb_devices();

}   // namespace sablo::usb
