/*
 * Finds USB devices through libusb, reads their names for a listing, and hands a chosen device on
 * to be opened as a transport. Each search goes through devices(), which takes a fresh bus list
 * and keeps what a filter accepts; the finders return the first match and the listing adds strings
 * to each one. The libusb context is created at the first search and shared with the devices
 * found. The coroutines do their searching in the thread that runs them and suspend only to open a
 * transport.
 */
#include "sablo/usb/libusb_host.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <libusb.h>

#include "sablo/core/error.hpp"
#include "usb_error.hpp"

namespace sablo::usb {
namespace {

// Owns one libusb device list. Freeing it also drops the list's reference on each device, so a
// device that is kept needs a reference of its own before this goes out of scope.
struct DeviceList {
    libusb_device** devices = nullptr;
    ssize_t count = 0;
    ~DeviceList()
    {
        if (devices) libusb_free_device_list(devices, 1);
    }
};

// The kernel's name for the device under /sys/bus/usb/devices: "usb1" for a root hub, else the
// bus and port path, "1-4.2".
std::string sysfs_name(libusb_device* device)
{
    std::array<std::uint8_t, 8> ports{};
    int const depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    auto const bus = libusb_get_bus_number(device);
    // A root hub has no port path and gives 0; a libusb error is negative and ends here too.
    if (depth <= 0) return fmt::format("usb{}", bus);
    std::string name = fmt::format("{}-{}", bus, ports[0]);
    // The first port follows a dash and the deeper ones a dot: bus 3 with ports 1, 4, 2 gives
    // "3-1.4.2".
    for (int i = 1; i < depth; ++i)
        name += fmt::format(".{}", ports[i]);
    return name;
}

// Gives nullopt only when the attribute cannot be opened. An empty attribute comes back as "",
// which the caller takes as the answer without asking the device.
std::optional<std::string> read_sysfs_string(std::string const& name, char const* attribute)
{
    std::ifstream file("/sys/bus/usb/devices/" + name + "/" + attribute);
    if (!file) return std::nullopt;
    std::string text;
    std::getline(file, text);
    return text;
}

// The kernel keeps the device's strings as sysfs attributes, readable without opening the
// device; where they are missing, the string descriptors of an opened device are asked instead.
// A device that cannot be opened just reports "".
class StringReader {
public:
    explicit StringReader(libusb_device* device) : device_(device), sysfs_name_(sysfs_name(device)) {}
    // A copy would close the same handle a second time.
    StringReader(StringReader const&) = delete;
    StringReader& operator=(StringReader const&) = delete;
    ~StringReader()
    {
        if (handle_) libusb_close(handle_);
    }

    std::string read(char const* attribute, std::uint8_t index)
    {
        // Index 0 in a descriptor means the device has no such string, so neither source is asked.
        if (index == 0) return {};
        if (auto text = read_sysfs_string(sysfs_name_, attribute)) return std::move(*text);
        // The handle is opened at most once and serves the later reads; a failed open is
        // remembered, so three strings do not cost three attempts.
        if (!handle_ && !open_failed_) open_failed_ = libusb_open(device_, &handle_) < 0;
        if (!handle_) return {};
        std::array<unsigned char, 256> text{};
        int const length =
            libusb_get_string_descriptor_ascii(handle_, index, text.data(), static_cast<int>(text.size()));
        if (length < 0) return {};
        return std::string(reinterpret_cast<char const*>(text.data()), static_cast<std::size_t>(length));
    }

private:
    libusb_device* device_;
    std::string sysfs_name_;
    libusb_device_handle* handle_ = nullptr;
    bool open_failed_ = false;
};

}   // namespace

LibusbHost::LibusbHost(TransferLimits limits) : limits_(limits) {}

std::shared_ptr<libusb_context> LibusbHost::context()
{
    std::lock_guard hold(context_mutex_);
    if (!context_) {
        libusb_context* raw = nullptr;
        // A failed init leaves context_ empty, so the next call tries again.
        if (int const rc = libusb_init(&raw); rc < 0) throw_usb("list_devices", rc);
        // libusb_exit runs when the last holder lets go, which may be a device that outlives this
        // host.
        context_.reset(raw, &libusb_exit);
    }
    return context_;
}

template <class Keep>
std::vector<UsbDevice> LibusbHost::devices(Keep keep)
{
    // Declared before the list, so the list is freed while this context is still held.
    auto const usb = context();
    DeviceList list;
    list.count = libusb_get_device_list(usb.get(), &list.devices);
    if (list.count < 0) throw_usb("list_devices", static_cast<int>(list.count));
    std::vector<UsbDevice> kept;
    for (ssize_t i = 0; i < list.count; ++i) {
        libusb_device_descriptor descriptor{};
        // A device whose descriptor cannot be read is passed over without a word.
        if (libusb_get_device_descriptor(list.devices[i], &descriptor) < 0) continue;
        // The device must be taken over here, while the list still holds its reference.
        if (keep(descriptor)) kept.emplace_back(usb, list.devices[i]);
    }
    return kept;
}

UsbDevice LibusbHost::find_rio_device()
{
    // Bus order decides, not the order of the ids: a 0x5009 listed ahead of a 0x5005 is the one
    // returned.
    auto found = devices([](libusb_device_descriptor const& d) {
        return d.idVendor == kRioVendorId &&
               std::find(kRioProductIds.begin(), kRioProductIds.end(), d.idProduct) != kRioProductIds.end();
    });
    if (found.empty()) throw core::SabloError::no_rio_device(kRioVendorId, kRioProductIds);
    return found.front();
}

UsbDevice LibusbHost::find_usb_device(std::uint16_t vendor_id, std::uint16_t product_id)
{
    auto found = devices([&](libusb_device_descriptor const& d) {
        return d.idVendor == vendor_id && d.idProduct == product_id;
    });
    if (found.empty()) throw core::SabloError::no_usb_device(vendor_id, product_id);
    return found.front();
}

std::vector<ListedUsbDevice> LibusbHost::list_usb_devices()
{
    std::vector<ListedUsbDevice> listed;
    for (auto const& device : devices([](auto const&) { return true; })) {
        libusb_device_descriptor descriptor{};
        // Read again because UsbDevice keeps the ids but not the string indexes.
        if (libusb_get_device_descriptor(device.native(), &descriptor) < 0) continue;
        StringReader strings(device.native());
        listed.push_back({
            .product = strings.read("product", descriptor.iProduct),
            .manufacturer = strings.read("manufacturer", descriptor.iManufacturer),
            .serial = strings.read("serial", descriptor.iSerialNumber),
            .vendor_id = descriptor.idVendor,
            .product_id = descriptor.idProduct,
        });
    }
    return listed;
}

asio::awaitable<std::vector<ListedUsbDevice>> LibusbHost::enumerate_usb_devices()
{
    co_return list_usb_devices();
}

asio::awaitable<std::unique_ptr<core::Transport>> LibusbHost::open_rio_device()
{
    // Kept in the coroutine frame because open_usb_transport takes the device by reference and may
    // suspend while using it.
    auto const device = find_rio_device();
    co_return co_await open_usb_transport(device, limits_);
}

asio::awaitable<std::unique_ptr<core::Transport>> LibusbHost::open_usb_device(std::uint16_t vendor_id,
                                                                              std::uint16_t product_id)
{
    auto const device = find_usb_device(vendor_id, product_id);
    co_return co_await open_usb_transport(device, limits_);
}

namespace {

LibusbHost& default_libusb_host()
{
    // Initialised once even when several threads arrive together.
    static auto* host = new LibusbHost();
    return *host;
}

}   // namespace

UsbHost& default_usb_host()
{
    return default_libusb_host();
}

std::unique_ptr<UsbHost> make_libusb_host()
{
    return std::make_unique<LibusbHost>();
}

UsbDevice find_rio_device()
{
    return default_libusb_host().find_rio_device();
}

UsbDevice find_usb_device(std::uint16_t vendor_id, std::uint16_t product_id)
{
    return default_libusb_host().find_usb_device(vendor_id, product_id);
}

std::vector<ListedUsbDevice> enumerate_usb_devices()
{
    // The member named enumerate_usb_devices is a coroutine; this plain call needs the synchronous
    // listing.
    return default_libusb_host().list_usb_devices();
}

}   // namespace sablo::usb
