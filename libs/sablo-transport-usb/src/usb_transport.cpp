/*
 * Opens a libusb device, claims one interface on it and carries control and bulk transfers as
 * coroutines. Transfers run inside core::run_blocking on buffers held in the coroutine frame. In
 * the transfer methods and reset() a negative code goes to check(), which notes a vanished device
 * in lost_ and throws; drain_in() and present() set the same flag without throwing. A transport
 * comes from open_usb_transport(), whose order matters: open, configure, claim, check the
 * endpoints, read the serial, then hand the handle over.
 */
#include "sablo/usb/usb_transport.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <libusb.h>

#include "sablo/core/blocking.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "usb_error.hpp"

namespace sablo::usb {
namespace {

// bmRequestType: vendor request to the device, host to device and device to host.
constexpr std::uint8_t kVendorOut = 0x40;
// The direction bit 0x80 added to 0x40; the type and recipient bits are the same.
constexpr std::uint8_t kVendorIn = 0xC0;

// libusb reads a timeout of 0 as no limit, so a zero duration makes a transfer wait until it
// completes or fails.
unsigned int timeout_ms(std::chrono::milliseconds limit)
{
    return static_cast<unsigned int>(limit.count());
}

// The device's serial-number string, "" when it gives none or it cannot be read.
std::string serial_of(libusb_device* device, libusb_device_handle* handle)
{
    libusb_device_descriptor descriptor{};
    // Index 0 in the descriptor is how a USB device says it has no serial string, so no request is
    // sent for it.
    if (libusb_get_device_descriptor(device, &descriptor) < 0 || descriptor.iSerialNumber == 0) return {};
    std::array<unsigned char, 256> text{};
    // The return value is the number of characters written, which is why the string is built from
    // the length and not from a terminator.
    int const length = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text.data(),
                                                          static_cast<int>(text.size()));
    if (length < 0) return {};
    return std::string(reinterpret_cast<char const*>(text.data()), static_cast<std::size_t>(length));
}

// 0 when the endpoint is there as a bulk endpoint, else the libusb code that a transfer on it
// would fail with: libusb has no call that opens one endpoint.
int check_bulk_endpoint(libusb_device* device, std::uint8_t address)
{
    libusb_config_descriptor* config = nullptr;
    if (int const rc = libusb_get_active_config_descriptor(device, &config); rc < 0) return rc;
    // libusb allocated the descriptor, and the loops below return from the middle; the holder
    // frees it on each of those paths.
    std::unique_ptr<libusb_config_descriptor, decltype(&libusb_free_config_descriptor)> hold(
        config, &libusb_free_config_descriptor);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        auto const& interface = config->interface[i];
        // libusb does not track the alternate setting, and nothing here ever selects another
        // than the first.
        if (interface.num_altsetting < 1) continue;
        auto const& setting = interface.altsetting[0];
        // Only kInterfaceNumber gets claimed, so an endpoint that sits on another interface counts
        // as not found.
        if (setting.bInterfaceNumber != kInterfaceNumber) continue;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            auto const& endpoint = setting.endpoint[e];
            // The address includes the direction bit: endpoint 1 is 0x81 for IN and 0x01 for OUT,
            // and the two do not match each other.
            if (endpoint.bEndpointAddress != address) continue;
            auto const type = endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
            return type == LIBUSB_TRANSFER_TYPE_BULK ? 0 : LIBUSB_ERROR_INVALID_PARAM;
        }
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

}   // namespace

// Takes a reference of its own, so the caller may free the device list the pointer came from. The
// ids are assigned only when the descriptor could be read.
UsbDevice::UsbDevice(std::shared_ptr<libusb_context> context, libusb_device* device)
    : context_(std::move(context)), device_(libusb_ref_device(device))
{
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device_, &descriptor) == 0) {
        vendor_id_ = descriptor.idVendor;
        product_id_ = descriptor.idProduct;
    }
}

// Both copies point at the same libusb device, each with its own reference, which its destructor
// gives back. The ids are copied, not read again.
UsbDevice::UsbDevice(UsbDevice const& other)
    : context_(other.context_),
      device_(libusb_ref_device(other.device_)),
      vendor_id_(other.vendor_id_),
      product_id_(other.product_id_)
{}

UsbDevice& UsbDevice::operator=(UsbDevice const& other)
{
    if (this != &other) {
        libusb_ref_device(other.device_);
        // The old device is given back before context_ is replaced below, while the context it
        // belongs to is still held.
        libusb_unref_device(device_);
        device_ = other.device_;
        context_ = other.context_;
        vendor_id_ = other.vendor_id_;
        product_id_ = other.product_id_;
    }
    return *this;
}

UsbDevice::~UsbDevice()
{
    // Members are destroyed after this body, so context_ still keeps the context alive while the
    // reference is dropped.
    libusb_unref_device(device_);
}

std::uint8_t UsbDevice::bus_number() const noexcept
{
    return libusb_get_bus_number(device_);
}

std::uint8_t UsbDevice::address() const noexcept
{
    return libusb_get_device_address(device_);
}

void UsbTransport::HandleCloser::operator()(libusb_device_handle* handle) const noexcept
{
    libusb_close(handle);
}

UsbTransport::UsbTransport(std::shared_ptr<libusb_context> context, Handle usb_device, TransferLimits limits)
    : context_(std::move(context)), usb_device_(std::move(usb_device)), limits_(limits)
{}

UsbTransport::~UsbTransport()
{
    // Has to happen while the handle is open. The body runs before usb_device_ is destroyed, and
    // that closes the handle.
    libusb_release_interface(usb_device_.get(), interface_);
}

asio::awaitable<void> UsbTransport::control_out(core::ControlSetup setup, std::span<std::uint8_t const> data)
{
    // libusb takes a pointer to mutable bytes even for sending, so the caller's read-only span is
    // copied.
    std::vector<std::uint8_t> buffer(data.begin(), data.end());
    int const rc = co_await core::run_blocking([&] {
        return libusb_control_transfer(usb_device_.get(), kVendorOut, setup.request, setup.value, setup.index,
                                       buffer.data(), static_cast<std::uint16_t>(buffer.size()),
                                       timeout_ms(limits_.control));
    });
    if (rc < 0) check(rc, fmt::format("control_out(req=0x{:02x})", setup.request));
}

asio::awaitable<std::vector<std::uint8_t>> UsbTransport::control_in(core::ControlSetup setup)
{
    std::vector<std::uint8_t> reply(setup.length);
    int const rc = co_await core::run_blocking([&] {
        return libusb_control_transfer(usb_device_.get(), kVendorIn, setup.request, setup.value, setup.index,
                                       reply.data(), setup.length, timeout_ms(limits_.control));
    });
    // check() does not return, so below this line rc is a byte count from 0 to setup.length. With
    // 12 bytes asked for and 4 received, the reply shrinks to 4.
    if (rc < 0) check(rc, fmt::format("control_in(req=0x{:02x})", setup.request));
    // A short reply, even an empty one, is the caller's to judge.
    reply.resize(static_cast<std::size_t>(rc));
    co_return reply;
}

// The endpoint argument is ignored: data goes to ep_out_, the one endpoint this transport writes
// to.
asio::awaitable<void> UsbTransport::bulk_out(std::uint8_t, std::span<std::uint8_t const> data)
{
    // Held until the transfer has ended, so concurrent writes go out one after another. Reads have
    // a separate lock, so a read that is waiting for data does not hold up a write.
    auto const guard = co_await ep_out_lock_.lock();
    std::vector<std::uint8_t> buffer(data.begin(), data.end());
    int const rc = co_await core::run_blocking([&] {
        int written = 0;
        return libusb_bulk_transfer(usb_device_.get(), ep_out_, buffer.data(),
                                    static_cast<int>(buffer.size()), &written, timeout_ms(limits_.bulk));
    });
    if (rc < 0) check(rc, "bulk_out");
}

// Ignores the endpoint argument as bulk_out() does, and reads from ep_in_. The result may be
// shorter than length, since a short packet ends a bulk transfer early. A time limit throws, and
// bytes that came before it are not returned.
asio::awaitable<std::vector<std::uint8_t>> UsbTransport::bulk_in(std::uint8_t, std::size_t length)
{
    auto const guard = co_await ep_in_lock_.lock();
    std::vector<std::uint8_t> buffer(length);
    int received = 0;
    int const rc = co_await core::run_blocking([&] {
        return libusb_bulk_transfer(usb_device_.get(), ep_in_, buffer.data(), static_cast<int>(buffer.size()),
                                    &received, timeout_ms(limits_.bulk));
    });
    if (rc < 0) check(rc, "bulk_in");
    buffer.resize(static_cast<std::size_t>(received));
    co_return buffer;
}

// Selects alternate setting 0 again, which by the USB standard puts the interface's endpoints back
// to their initial state. It is no port reset: the device keeps its address and the handle stays
// open.
asio::awaitable<void> UsbTransport::reset()
{
    int const rc = co_await core::run_blocking(
        [&] { return libusb_set_interface_alt_setting(usb_device_.get(), interface_, 0); });
    if (rc < 0) check(rc, "reset (set_alt_setting)");
}

// Reads and throws away what the device still has queued, and returns the number of bytes dropped.
// Failures end the draining but are not thrown, which is why lost_ is set here directly and not
// through check(). It shares the lock with bulk_in(), so it cannot take data out from under a read
// in progress.
asio::awaitable<std::size_t> UsbTransport::drain_in()
{
    auto const guard = co_await ep_in_lock_.lock();
    std::vector<std::uint8_t> buffer(core::kBlockSize);
    std::size_t dropped = 0;
    // The bound keeps a device that never stops sending from holding the caller here.
    for (int read = 0; read < kDrainReads; ++read) {
        int received = 0;
        int const rc = co_await core::run_blocking([&] {
            return libusb_bulk_transfer(usb_device_.get(), ep_in_, buffer.data(),
                                        static_cast<int>(buffer.size()), &received, timeout_ms(kDrainWait));
        });
        // a time limit can end a transfer that brought part of a block
        dropped += static_cast<std::size_t>(std::max(received, 0));
        if (rc == LIBUSB_ERROR_NO_DEVICE) lost_ = true;
        // a stalled endpoint would fail the handshake's reads too
        if (rc == LIBUSB_ERROR_PIPE)
            co_await core::run_blocking([&] { return libusb_clear_halt(usb_device_.get(), ep_in_); });
        // Comes last so that the bytes, the lost flag and the stall are dealt with first. A read
        // that times out after 100 bytes adds those 100 and then ends the loop.
        if (rc < 0 || received == 0) break;
    }
    co_return dropped;
}

asio::awaitable<bool> UsbTransport::present()
{
    // The flag settles the answer without asking libusb again, and no method here clears it.
    if (lost_) co_return false;
    // Neither check sends the device anything, so a transfer in progress is left alone. The
    // bus listing drops a device on its removal event (a device plugged in again is another
    // one); the configuration is read from sysfs on Linux, whose entry goes with the device.
    int const rc = co_await core::run_blocking([&] {
        libusb_device** listed = nullptr;
        auto const count = libusb_get_device_list(context_.get(), &listed);
        // A failed listing gives a negative count and proves nothing about the device, so only the
        // configuration query decides then.
        if (count >= 0) {
            auto* const mine = libusb_get_device(usb_device_.get());
            // Comparing pointers works because libusb keeps one libusb_device per attached device
            // within a context; the listing must therefore use the context the handle was opened
            // in.
            bool const still_listed = std::find(listed, listed + count, mine) != listed + count;
            libusb_free_device_list(listed, 1);
            if (!still_listed) return static_cast<int>(LIBUSB_ERROR_NO_DEVICE);
        }
        int configuration = 0;
        return libusb_get_configuration(usb_device_.get(), &configuration);
    });
    // Only this code means gone. After any other failure, such as LIBUSB_ERROR_BUSY, the device
    // still counts as present.
    if (rc == LIBUSB_ERROR_NO_DEVICE) lost_ = true;
    co_return !lost_;
}

// To be called with a negative rc only, since it always throws. The flag is set first, so a caller
// that catches the error already sees the transport as lost.
void UsbTransport::check(int rc, std::string_view step)
{
    if (rc == LIBUSB_ERROR_NO_DEVICE) lost_ = true;
    throw_usb(step, rc);
}

asio::awaitable<std::unique_ptr<UsbTransport>> open_usb_transport(UsbDevice const& device,
                                                                  TransferLimits limits)
{
    static auto const log = core::logger("sablo_transport_usb");
    UsbTransport::Handle handle;
    int rc = co_await core::run_blocking([&] {
        libusb_device_handle* opened = nullptr;
        int const result = libusb_open(device.native(), &opened);
        // On failure opened is still null and the handle stays empty. On success the handle owns
        // it at once, and later throws close it.
        handle.reset(opened);
        return result;
    });
    if (rc < 0) throw_usb("open device", rc);

    // The player usually runs configuration 1 already; a refusal here is no reason to give up.
    rc = co_await core::run_blocking(
        [&] { return libusb_set_configuration(handle.get(), kConfigurationValue); });
    // The configuration is set ahead of the claim because libusb refuses to change it while an
    // interface is claimed.
    if (rc < 0) log->debug("set configuration {}: {}", kConfigurationValue, libusb_error_name(rc));

    // Holds the text of the latest failed attempt. If attempt 1 fails and attempt 2 succeeds, it
    // is emptied again and nothing is thrown.
    std::optional<std::string> claim_failure;
    for (int attempt = 1; attempt <= kClaimAttempts; ++attempt) {
        rc = co_await core::run_blocking(
            [&] { return libusb_claim_interface(handle.get(), kInterfaceNumber); });
        if (rc == 0) {
            claim_failure.reset();
            break;
        }
        claim_failure = fmt::format("claim interface (attempt {}): {}", attempt, libusb_error_name(rc));
        co_await core::pause(kClaimRetryPause);
    }
    if (claim_failure) throw core::SabloError::usb(*claim_failure);

    // From here a failure must give the interface back before the handle closes.
    auto release = [&] { libusb_release_interface(handle.get(), kInterfaceNumber); };
    if (rc = check_bulk_endpoint(device.native(), core::kBulkIn); rc < 0) {
        release();
        throw_usb(fmt::format("get ep_in 0x{:02x}", core::kBulkIn), rc);
    }
    if (rc = check_bulk_endpoint(device.native(), core::kBulkOut); rc < 0) {
        release();
        throw_usb(fmt::format("get ep_out 0x{:02x}", core::kBulkOut), rc);
    }
    // Must come before the handle is moved into the transport, as the call needs it. An empty
    // serial does not fail the opening.
    auto const serial = co_await core::run_blocking([&] { return serial_of(device.native(), handle.get()); });
    // From here the transport's destructor releases the interface; release() must not be used any
    // more, because the handle it refers to has been moved from.
    auto transport = std::make_unique<UsbTransport>(device.context(), std::move(handle), limits);
    transport->set_serial(serial);
    co_return transport;
}

}   // namespace sablo::usb
