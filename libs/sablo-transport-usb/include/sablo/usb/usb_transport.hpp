#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/async_mutex.hpp"
#include "sablo/core/transport.hpp"

// libusb's handles by name only: its header stays out of every includer but this library.
struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace sablo::usb {

inline constexpr std::chrono::milliseconds kControlTimeout{15'000};
// A silent player would otherwise hold the device slot forever, and then not even closing the
// device could finish.
inline constexpr std::chrono::milliseconds kBulkTimeout{30'000};
// What draining reads wait for: a packet the device already holds comes at once.
inline constexpr std::chrono::milliseconds kDrainWait{100};
// Enough for the most a player queues at a time (a block's packet and the block), with room.
inline constexpr int kDrainReads = 8;
inline constexpr int kClaimAttempts = 5;
inline constexpr std::chrono::milliseconds kClaimRetryPause{250};
inline constexpr int kConfigurationValue = 1;
inline constexpr int kInterfaceNumber = 0;

struct TransferLimits {
    std::chrono::milliseconds control = kControlTimeout;
    std::chrono::milliseconds bulk = kBulkTimeout;
};

// A device seen on the bus, not opened yet. Keeps the device and its libusb context alive.
class UsbDevice {
public:
    UsbDevice(std::shared_ptr<libusb_context> context, libusb_device* device);
    UsbDevice(UsbDevice const& other);
    UsbDevice& operator=(UsbDevice const& other);
    ~UsbDevice();

    std::uint16_t vendor_id() const noexcept { return vendor_id_; }
    std::uint16_t product_id() const noexcept { return product_id_; }
    std::uint8_t bus_number() const noexcept;
    std::uint8_t address() const noexcept;

    libusb_device* native() const noexcept { return device_; }
    std::shared_ptr<libusb_context> const& context() const noexcept { return context_; }

private:
    std::shared_ptr<libusb_context> context_;
    libusb_device* device_;
    std::uint16_t vendor_id_ = 0;
    std::uint16_t product_id_ = 0;
};

// The player over libusb: interface 0 claimed for the transport's whole life, bulk IN on 0x81 and
// bulk OUT on 0x02, one transfer in flight per direction. Every libusb call runs on the blocking
// pool. Dropping it releases the interface and closes the device.
class UsbTransport final : public core::Transport {
public:
    struct HandleCloser {
        void operator()(libusb_device_handle* handle) const noexcept;
    };
    using Handle = std::unique_ptr<libusb_device_handle, HandleCloser>;

    // Takes a handle whose interface 0 is already claimed.
    UsbTransport(std::shared_ptr<libusb_context> context, Handle usb_device, TransferLimits limits);
    ~UsbTransport() override;

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override;
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override;
    // The endpoint argument is accepted for the interface's sake; these always use 0x02 and 0x81.
    asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override;
    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) override;
    asio::awaitable<void> reset() override;
    asio::awaitable<std::size_t> drain_in() override;
    asio::awaitable<bool> present() override;
    bool lost() const noexcept override { return lost_.load(); }

private:
    // Throws the failure of a libusb call, first noting a device that has left the bus.
    [[noreturn]] void check(int rc, std::string_view step);

    std::shared_ptr<libusb_context> context_;   // outlives usb_device_
    Handle usb_device_;
    int interface_ = kInterfaceNumber;
    std::uint8_t ep_in_ = core::kBulkIn;
    std::uint8_t ep_out_ = core::kBulkOut;
    core::AsyncMutex ep_in_lock_;
    core::AsyncMutex ep_out_lock_;
    TransferLimits limits_;
    std::atomic<bool> lost_{false};
};

// Opens the device, selects configuration 1 (a failure there is ignored), claims interface 0 in
// up to five attempts 250 ms apart, and checks that 0x81 and 0x02 are bulk endpoints.
asio::awaitable<std::unique_ptr<UsbTransport>> open_usb_transport(UsbDevice const& device,
                                                                  TransferLimits limits = {});

}   // namespace sablo::usb
