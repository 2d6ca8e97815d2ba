/*
 * Plays the kernel's part for USB devices on Linux by answering usbfs ioctls. add_device attaches
 * a handler to the /dev node and then adds the sysfs record; from then on umockdev's thread enters
 * through on_ioctl, and handle passes the request on to submit, reap or discard. A submitted URB
 * runs at once against the device's UsbFunction and waits in a list until its client reaps it; one
 * without an answer stays pending until a discard or an unplug ends it. That list, the claim and
 * the plugged state are shared with the threads that call unplug and replug, so each device guards
 * them with its mutex.
 */
#include "sablo/emu/emulated_bus.hpp"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "descriptors.hpp"

namespace sablo::emu {
namespace {

constexpr std::uint8_t kGetDescriptor = 6;

// Two digits for each byte, zeros included, so the bytes 18 and 1 give "1201" and the reader can
// split the text in pairs.
std::string hex(std::vector<std::uint8_t> const& bytes)
{
    std::string text;
    for (auto const b : bytes)
        text += fmt::format("{:02x}", b);
    return text;
}

// Attribute values of a umockdev record keep their escapes.
std::string escaped(std::string const& text)
{
    std::string out;
    for (char const c : text) {
        // A real line break would end the attribute's line in the record, and a single backslash
        // would be read as the start of an escape.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Owns one reference to a umockdev data block and drops it at the end of its scope. A move empties
// the source, so the reference is dropped once; the declared move members also rule out copies.
struct DataRef {
    UMockdevIoctlData* data = nullptr;
    explicit DataRef(UMockdevIoctlData* owned = nullptr) : data(owned) {}
    DataRef(DataRef&& other) noexcept : data(std::exchange(other.data, nullptr)) {}
    // After the swap the old block belongs to `other`, whose destructor releases it.
    DataRef& operator=(DataRef&& other) noexcept
    {
        std::swap(data, other.data);
        return *this;
    }
    ~DataRef()
    {
        if (data) g_object_unref(data);
    }
    explicit operator bool() const noexcept { return data != nullptr; }
};

// Follows the pointer stored at `offset` in `data` and gives a local copy of the `length` bytes it
// points at in the client. No error object is asked for: a failure shows as an empty DataRef.
DataRef resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length)
{
    return DataRef(umockdev_ioctl_data_resolve(data, offset, length, nullptr));
}

}   // namespace

// What is not set here keeps its default: no serial number, interface class 0xff and one bulk
// endpoint each way, 0x81 in and 0x02 out.
DeviceSpec rio_player_spec(std::uint16_t product_id)
{
    DeviceSpec spec;
    spec.vendor_id = 0x045A;
    spec.product_id = product_id;
    spec.manufacturer = "Diamond Multimedia";
    spec.product = "Rio S-Series";
    return spec;
}

// One plugged-in device: its description and the URBs that its clients have in flight.
struct EmulatedDevice {
    // A transfer from its submit to its reap. While `done` is false it is pending; status and
    // length are kept here and reach the client's own structure when it reaps.
    struct Urb {
        // Not counted: the reference in `clients` keeps the pointer valid.
        UMockdevIoctlClient* client = nullptr;
        DataRef urb;
        bool done = false;
        int status = 0;
        int actual_length = 0;
    };

    DeviceSpec spec;
    std::string sysfs;
    std::string record;   // what add_from_string made of it, to plug it in again
    std::shared_ptr<UsbFunction> function;
    // Shared with the bus and its other devices, so a device that outlives the bus for the length
    // of a call can still count.
    std::shared_ptr<std::atomic<int>> cancelled;
    UMockdevIoctlBase* handler = nullptr;
    // Guards the URB list, the claim, the plugged flag and both client lists. It is also held
    // while the function runs, and it is not recursive, so a function must not unplug or replug
    // its own device from inside a call.
    std::mutex mutex;
    std::list<Urb> urbs;
    // The client that owns interface 0, or null when it is free.
    UMockdevIoctlClient* claimed_by = nullptr;
    bool plugged = true;
    // Clients that had the device open when it was pulled out: their files stay dead.
    std::vector<UMockdevIoctlClient*> stale;
    // A client keeps its reference until the bus goes: umockdev complains when a client that it
    // still counts as connected loses its last reference.
    std::vector<UMockdevIoctlClient*> clients;

    // The address includes the direction bit, so 0x01 and 0x81 are different endpoints.
    bool has_endpoint(std::uint8_t address) const
    {
        return std::any_of(spec.endpoints.begin(), spec.endpoints.end(),
                           [&](auto const& e) { return e.address == address; });
    }

    // Answers a descriptor request without asking the function. The high byte of `value` is the
    // descriptor type and the low byte its index: 0x0302 asks for string 2, the product.
    Answer standard_request(SetupPacket const& setup)
    {
        // 0x80 is a standard request that reads from the device itself; other standard requests
        // stall.
        if (setup.request_type != 0x80 || setup.request != kGetDescriptor) return Completion::stall();
        std::optional<std::vector<std::uint8_t>> descriptor;
        switch (setup.value >> 8) {
            case 1:
                descriptor = device_descriptor(spec);
                break;
            case 2:
                descriptor = configuration_descriptor(spec);
                break;
            case 3:
                descriptor = string_descriptor(spec, static_cast<std::uint8_t>(setup.value));
                break;
        }
        // An unknown type leaves the optional empty and so ends like a missing string.
        if (!descriptor) return Completion::stall();
        return Completion::ok(std::move(*descriptor));
    }

    // Runs the transfer against the function; the answer is what the device will report.
    Answer transfer(usbdevfs_urb const& urb, std::uint8_t* buffer)
    {
        auto const length = static_cast<std::size_t>(urb.buffer_length);
        if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
            // A control buffer starts with the 8-byte setup packet, and the data follows it.
            if (length < 8) return Completion::error();
            // The 16-bit fields come low byte first: 06 50 is read as 0x5006.
            SetupPacket const setup{buffer[0], buffer[1],
                                    static_cast<std::uint16_t>(buffer[2] | buffer[3] << 8),
                                    static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8),
                                    static_cast<std::uint16_t>(buffer[6] | buffer[7] << 8)};
            // On an IN request the bytes after the setup packet are room for the answer, not data
            // from the host, so the function gets an empty span.
            std::span<std::uint8_t const> const data_out(buffer + 8, setup.is_in() ? 0 : length - 8);
            // Bits 5 and 6 give the kind of request. 0 is standard and is answered here; vendor
            // requests (0x40) go on to the function.
            if ((setup.request_type & 0x60) == 0) return standard_request(setup);
            return function ? function->control(setup, data_out) : Completion::stall();
        }
        if (!function) return Completion::stall();
        // A read passes on just the size it has room for; submit copies the answer into the
        // buffer.
        if (urb.endpoint & 0x80) return function->bulk_in(urb.endpoint, length);
        return function->bulk_out(urb.endpoint, std::span<std::uint8_t const>(buffer, length));
    }

    // Takes one URB from the client, runs it and lists it. Success of the ioctl means that the URB
    // was accepted; how the transfer ended, a stall included, is told by reap. A URB refused here
    // never joins the list, so there is nothing to reap for it.
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
    {
        auto urb_data = resolve(arg, 0, sizeof(usbdevfs_urb));
        if (!urb_data) return umockdev_ioctl_client_complete(client, -1, EFAULT);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data.data->data);
        // Control transfers use endpoint 0, which the spec does not list.
        if (urb->type != USBDEVFS_URB_TYPE_CONTROL && !has_endpoint(urb->endpoint))
            return umockdev_ioctl_client_complete(client, -1, ENOENT);
        auto buffer = resolve(urb_data.data, offsetof(usbdevfs_urb, buffer),
                              static_cast<std::size_t>(urb->buffer_length));
        if (!buffer) return umockdev_ioctl_client_complete(client, -1, EFAULT);

        // The transfer runs and joins the ones in flight under one hold: an unplug in between would
        // miss it, and a transfer left waiting on a device that is gone never ends.
        std::unique_lock hold(mutex);
        // handle has asked this before, but under an earlier hold; the device may have been pulled
        // out since.
        if (gone_locked(client)) {
            hold.unlock();
            return umockdev_ioctl_client_complete(client, -1, ENODEV);
        }
        Answer const answer = transfer(*urb, buffer.data->data);
        Urb pending{client, std::move(urb_data)};
        // Without an answer the URB is listed with `done` still false, and reap passes over it.
        if (answer) {
            // A control URB tells its direction in the first setup byte, the others in the
            // endpoint address.
            auto const in = urb->type == USBDEVFS_URB_TYPE_CONTROL ? (buffer.data->data[0] & 0x80) != 0
                                                                   : (urb->endpoint & 0x80) != 0;
            // The setup packet does not count towards the length reported to the client.
            auto const offset = urb->type == USBDEVFS_URB_TYPE_CONTROL ? std::size_t{8} : std::size_t{0};
            auto const room = static_cast<std::size_t>(urb->buffer_length) - offset;
            std::size_t sent = 0;
            if (in) {
                // An answer longer than the room is cut. A host that wants 8 bytes of the 18-byte
                // device descriptor sends a 16-byte buffer, which leaves room for 8, so 8 are
                // sent.
                sent = std::min(room, answer->data.size());
                if (sent > 0) std::memcpy(buffer.data->data + offset, answer->data.data(), sent);
            } else if (answer->status == 0) {
                // A successful OUT transfer counts as taken in full; after any other status the
                // length stays 0.
                sent = room;
            }
            pending.done = true;
            pending.status = answer->status;
            pending.actual_length = static_cast<int>(sent);
        }
        remember(client);
        urbs.push_back(std::move(pending));
        hold.unlock();
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // On a file of a device that is gone, what is left to reap comes first, then ENODEV.
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg, bool gone)
    {
        std::unique_lock hold(mutex);
        // Takes this client's first finished URB in order of submission. A pending one does not
        // block those behind it: if a read waits and a later write is done, the write is reaped.
        auto const found = std::find_if(urbs.begin(), urbs.end(),
                                        [&](Urb const& u) { return u.client == client && u.done; });
        // Neither form of the reap request waits here: with nothing finished, both get an error at
        // once.
        if (found == urbs.end()) {
            hold.unlock();
            return umockdev_ioctl_client_complete(client, -1, gone ? ENODEV : EAGAIN);
        }
        // Moved out and erased under the lock, so no second reap can find it and the client's data
        // can be filled in without the lock.
        Urb finished = std::move(*found);
        urbs.erase(found);
        hold.unlock();

        auto* urb = reinterpret_cast<usbdevfs_urb*>(finished.urb.data->data);
        urb->status = finished.status;
        urb->actual_length = finished.actual_length;
        // The argument is the client's usbdevfs_urb**: the pointer goes into the slot it points at.
        auto slot = resolve(arg, 0, sizeof(void*));
        // The slot receives the URB's address as the client knows it, which is how the client
        // tells which of its transfers ended.
        umockdev_ioctl_data_set_ptr(slot.data, 0, finished.urb.data);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Cancels a pending transfer. The URB is only marked, not removed: as with the kernel, the
    // client still has to reap it and then sees -ENOENT.
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg)
    {
        // The argument is the URB's address in the client. It is compared with the address noted
        // at submit and not followed, since the state that counts is in the list.
        auto const address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
        std::unique_lock hold(mutex);
        auto const found = std::find_if(urbs.begin(), urbs.end(), [&](Urb const& u) {
            return u.client == client && !u.done && u.urb.data->client_addr == address;
        });
        // A URB that has already finished is not found either: the client gets EINVAL and reaps
        // the real result.
        if (found == urbs.end()) {
            hold.unlock();
            return umockdev_ioctl_client_complete(client, -1, EINVAL);
        }
        found->done = true;
        found->status = -ENOENT;
        found->actual_length = 0;
        hold.unlock();
        // Reached just for transfers that were still pending, since the EINVAL path has returned
        // before.
        if (cancelled) ++*cancelled;
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Takes a reference to a client on its first request. The mutex must be held.
    void remember(UMockdevIoctlClient* client)
    {
        // A known client ends here, so the clean-up below runs when a new client turns up and not
        // on each request.
        if (std::find(clients.begin(), clients.end(), client) != clients.end()) return;
        clients.push_back(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
        // URBs of clients that went away can never be reaped.
        urbs.remove_if([](Urb const& u) { return !umockdev_ioctl_client_get_connected(u.client); });
    }

    // Ends everything that the device's clients had going. The lock spans all the steps, so a
    // submit comes either wholly before, and its URB is ended here, or after, and is refused.
    void unplug()
    {
        std::lock_guard hold(mutex);
        plugged = false;
        // Nothing leaves `clients` before the device is destroyed, so this copy also keeps the
        // ones made stale by an earlier unplug.
        stale = clients;
        // As the kernel does: transfers in flight end with ESHUTDOWN, still to be reaped.
        for (auto& urb : urbs) {
            // A finished transfer keeps its result, even if nobody has reaped it yet.
            if (urb.done) continue;
            urb.done = true;
            urb.status = -ESHUTDOWN;
            urb.actual_length = 0;
        }
        claimed_by = nullptr;
        // Called under the lock, so no transfer of this device runs while the function drops its
        // state.
        if (function) function->unplugged();
    }

    void replug()
    {
        std::lock_guard hold(mutex);
        // The stale list stays as it is: a client from before must open the node again to reach
        // the device.
        plugged = true;
    }

    // A file of a device that is gone answers every request with ENODEV, as usbfs does, once
    // what was left in flight has been reaped.
    bool gone_for(UMockdevIoctlClient* client)
    {
        std::lock_guard hold(mutex);
        // Runs for each request that comes in, so a client is on the list that unplug copies as
        // soon as its first request has been handled.
        remember(client);
        return gone_locked(client);
    }

    // For callers that already hold the mutex; gone_for takes it itself.
    bool gone_locked(UMockdevIoctlClient* client) const
    {
        return !plugged || std::find(stale.begin(), stale.end(), client) != stale.end();
    }

    // Sends one ioctl to its handler. TRUE means that the request has been completed here, FALSE
    // leaves it to umockdev. A device that is gone is dealt with first, so the cases below start
    // from one that was plugged in when the request arrived.
    gboolean handle(UMockdevIoctlClient* client)
    {
        auto* const arg = umockdev_ioctl_client_get_arg(client);
        auto const request = umockdev_ioctl_client_get_request(client);
        if (gone_for(client)) {
            if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY)
                reap(client, arg, true);
            else
                umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                auto caps = resolve(arg, 0, sizeof(std::uint32_t));
                // Without BULK_CONTINUATION libusb sends a 16 KiB block as one URB.
                std::uint32_t const value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
                std::memcpy(caps.data->data, &value, sizeof value);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            case USBDEVFS_CLAIMINTERFACE: {
                auto number = resolve(arg, 0, sizeof(unsigned int));
                unsigned int interface = 0;
                std::memcpy(&interface, number.data->data, sizeof interface);
                // A positive errno, or 0 for a granted claim.
                int refusal = 0;
                {
                    std::lock_guard hold(mutex);
                    remember(client);
                    // As the kernel does: one owner at a time, freed when its file closes.
                    if (claimed_by && claimed_by != client &&
                        !umockdev_ioctl_client_get_connected(claimed_by))
                        claimed_by = nullptr;
                    // The configuration has interface 0 alone. Another owner is ruled out before
                    // the function is asked, so the function does not hear of claims that fail
                    // anyway. The owner may claim again.
                    if (interface != 0)
                        refusal = ENOENT;
                    else if (claimed_by && claimed_by != client)
                        refusal = EBUSY;
                    else if (function)
                        refusal = function->claim_interface(interface);
                    if (refusal == 0) claimed_by = client;
                }
                umockdev_ioctl_client_complete(client, refusal ? -1 : 0, refusal);
                return TRUE;
            }
            case USBDEVFS_RELEASEINTERFACE: {
                std::lock_guard hold(mutex);
                // A release by a client that is not the owner changes nothing and still succeeds.
                if (claimed_by == client) claimed_by = nullptr;
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
            // Accepted without effect: the claim and the transfers in flight stay as they are,
            // even after a reset.
            case USBDEVFS_SETCONFIGURATION:
            case USBDEVFS_SETINTERFACE:
            case USBDEVFS_CLEAR_HALT:
            case USBDEVFS_RESETEP:
            case USBDEVFS_RESET:
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            case USBDEVFS_SUBMITURB:
                submit(client, arg);
                return TRUE;
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY:
                reap(client, arg, false);
                return TRUE;
            case USBDEVFS_DISCARDURB:
                discard(client, arg);
                return TRUE;
            default:
                return FALSE;
        }
    }

    // The handler's data: umockdev's worker thread may still call in while the bus goes, so a
    // call holds the device for its length, and a device already gone answers ENODEV.
    struct Ref {
        // Weak, because the device owns the handler and the handler's connection owns this Ref: a
        // strong pointer would close the circle and the device would never be freed.
        std::weak_ptr<EmulatedDevice> device;
    };

    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
    {
        // The strong pointer lasts until the return, so the device cannot go in the middle of a
        // request.
        auto const device = static_cast<Ref*>(data)->device.lock();
        if (device) return device->handle(client);
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }

    // GLib calls this when the signal connection goes, which frees the Ref made in add_device.
    static void forget(gpointer data, GClosure*) { delete static_cast<Ref*>(data); }

    // May run on umockdev's thread, if a call in on_ioctl holds the last pointer. The URBs go
    // first because they point at clients whose references are dropped next.
    ~EmulatedDevice()
    {
        std::lock_guard hold(mutex);
        urbs.clear();
        for (auto* client : clients)
            g_object_unref(client);
        if (handler) g_object_unref(handler);
    }
};

struct EmulatedBus::Impl {
    UMockdevTestbed* testbed = nullptr;
    // Unplugged devices stay in here, so replug can find them and a port number is not given out
    // twice.
    std::deque<std::shared_ptr<EmulatedDevice>> devices;
    std::shared_ptr<std::atomic<int>> cancelled = std::make_shared<std::atomic<int>>(0);

    // Finds a device by the path that add_device returned, plugged in or not; an unknown path
    // throws.
    EmulatedDevice& find(std::string const& sysfs)
    {
        for (auto& device : devices)
            if (device->sysfs == sysfs) return *device;
        throw std::invalid_argument("no emulated device at " + sysfs);
    }

    // Puts the device's sysfs entry and /dev node in place; umockdev announces it with "add".
    void add(EmulatedDevice const& device)
    {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed, device.record.c_str(), &error)) {
            // The message is copied first because g_clear_error frees it.
            std::string const text = error ? error->message : "?";
            g_clear_error(&error);
            throw std::runtime_error("umockdev: add " + device.sysfs + ": " + text);
        }
    }
};

EmulatedBus::EmulatedBus() : impl_(std::make_unique<Impl>())
{
    impl_->testbed = umockdev_testbed_new();
    if (!impl_->testbed) throw std::runtime_error("umockdev: cannot create a testbed");
}

// The testbed goes in the body and the devices after it, together with impl_.
EmulatedBus::~EmulatedBus()
{
    // umockdev's worker thread outlives the testbed; a request it still passes on holds its
    // device for the call, or finds it gone (EmulatedDevice::Ref).
    g_object_unref(impl_->testbed);
}

std::string EmulatedBus::add_device(DeviceSpec const& spec, std::shared_ptr<UsbFunction> function)
{
    // Numbers follow the order of adding: the first device gets port 1 and address 2, so its path
    // ends in 1-1 and its node is /dev/bus/usb/001/002.
    auto const port = static_cast<int>(impl_->devices.size()) + 1;
    auto const devnum = port + 1;   // address 1 is the root hub's
    auto sysfs = fmt::format("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-{}", port);
    auto const node = fmt::format("/dev/bus/usb/001/{:03}", devnum);

    // The shared pointer must exist before the handler is connected, since the Ref is made from
    // it.
    auto& device = *impl_->devices.emplace_back(std::make_shared<EmulatedDevice>());
    device.spec = spec;
    device.sysfs = sysfs;
    device.function = std::move(function);
    device.cancelled = impl_->cancelled;
    device.handler = umockdev_ioctl_base_new();
    g_signal_connect_data(device.handler, "handle-ioctl", G_CALLBACK(&EmulatedDevice::on_ioctl),
                          new EmulatedDevice::Ref{impl_->devices.back()}, &EmulatedDevice::forget,
                          GConnectFlags{});
    // The socket must exist before the device's "add" event lets a client try to open it.
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(impl_->testbed, node.c_str(), device.handler, &error)) {
        std::string const text = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("umockdev: attach " + node + ": " + text);
    }

    // The sysfs file holds the device descriptor and then the configuration: with two endpoints 18
    // + 32 = 50 bytes.
    auto descriptors = device_descriptor(spec);
    auto const configuration = configuration_descriptor(spec);
    descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
    // Eight bytes are less than the 18 of a device descriptor, so a reader cannot get a whole one.
    if (!spec.readable) descriptors.resize(8);

    // The P line wants the path without "/sys", hence substr(4). In the A lines the escaped \n
    // belongs to the attribute's value and the real one ends the line. PRODUCT has no leading
    // zeros but the id attributes have four digits: 45a there, 045a here.
    device.record = fmt::format(
        "P: {}\n"
        "N: bus/usb/001/{:03}\n"
        "E: SUBSYSTEM=usb\n"
        "E: DEVTYPE=usb_device\n"
        "E: DRIVER=usb\n"
        "E: BUSNUM=001\n"
        "E: DEVNUM={:03}\n"
        "E: DEVNAME={}\n"
        "E: PRODUCT={:x}/{:x}/100\n"
        "A: busnum=1\\n\n"
        "A: devnum={}\\n\n"
        "A: speed=480\\n\n"
        "A: bConfigurationValue=1\\n\n"
        "A: dev=189:{}\\n\n"
        "A: idVendor={:04x}\\n\n"
        "A: idProduct={:04x}\\n\n",
        sysfs.substr(4), devnum, devnum, node, spec.vendor_id, spec.product_id, devnum, devnum,
        spec.vendor_id, spec.product_id);
    if (spec.strings_in_sysfs) {
        if (!spec.manufacturer.empty())
            device.record += fmt::format("A: manufacturer={}\\n\n", escaped(spec.manufacturer));
        if (!spec.product.empty()) device.record += fmt::format("A: product={}\\n\n", escaped(spec.product));
        if (!spec.serial.empty()) device.record += fmt::format("A: serial={}\\n\n", escaped(spec.serial));
    }
    device.record += fmt::format("H: descriptors={}\n", hex(descriptors));
    // Comes last, as clients may open the device as soon as it is announced.
    impl_->add(device);
    return sysfs;
}

void EmulatedBus::unplug(std::string const& sysfs)
{
    auto& device = impl_->find(sysfs);
    // The device goes dead before the event is sent, so a client that reacts to the event already
    // gets ENODEV. The event in turn goes out while the sysfs entry it speaks of still exists.
    device.unplug();
    umockdev_testbed_uevent(impl_->testbed, sysfs.c_str(), "remove");
    umockdev_testbed_remove_device(impl_->testbed, sysfs.c_str());
}

void EmulatedBus::replug(std::string const& sysfs)
{
    auto& device = impl_->find(sysfs);
    // Must come before the add: a client that opens the node on the "add" event would otherwise
    // still get ENODEV. The stored record brings back the same path, node and ids.
    device.replug();
    impl_->add(device);
}

bool EmulatedBus::visible_here() const
{
    return umockdev_in_mock_environment();
}

std::string EmulatedBus::root_dir() const
{
    // The returned string belongs to the caller, so it is copied and then freed.
    gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
    std::string text = root;
    g_free(root);
    return text;
}

int EmulatedBus::cancelled_transfers() const
{
    // The counter is atomic, so it can be read while umockdev's thread is counting.
    return impl_->cancelled->load();
}

}   // namespace sablo::emu
