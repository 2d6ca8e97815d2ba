/*
 * Checks how LibusbHost lists and finds devices, using an emulated bus that each test fills before
 * it creates the host. The tests cover the strings shown, devices that cannot be read, the order
 * of results and the errors when nothing fits. For the order, libusb is asked directly through a
 * second context.
 */
#include <ostream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <libusb.h>

#include "sablo/core/error.hpp"
#include "sablo/emu/emulated_bus.hpp"
#include "sablo/test/run.hpp"
#include "sablo/usb/libusb_host.hpp"

namespace sablo::usb {

// GoogleTest finds this by argument-dependent lookup, so it stands outside the unnamed namespace
// below. Doubled braces print as single ones: {045a:5006 "Rio S-Series" "Diamond Multimedia"
// "RIO0001"}.
void PrintTo(ListedUsbDevice const& d, std::ostream* out)
{
    *out << fmt::format("{{{:04x}:{:04x} \"{}\" \"{}\" \"{}\"}}", d.vendor_id, d.product_id, d.product,
                        d.manufacturer, d.serial);
}

namespace {

using core::ErrorKind;
using core::SabloError;
using ::testing::ElementsAreArray;
using ::testing::Property;
using ::testing::Throws;
using ::testing::ThrowsMessage;
using ::testing::UnorderedElementsAre;

emu::DeviceSpec device(std::uint16_t vendor_id, std::uint16_t product_id)
{
    emu::DeviceSpec spec;
    spec.vendor_id = vendor_id;
    spec.product_id = product_id;
    return spec;
}

// A device that is no player and has no strings set; it must be listed with empty ones. Interface
// class 3 is HID.
emu::DeviceSpec keyboard_without_strings()
{
    auto spec = device(0x046D, 0xC31C);
    spec.interface_class = 3;
    spec.endpoints = {{0x81, 3, 8}};
    return spec;
}

class UsbHostTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a bus it
    // cannot see.
    void SetUp() override { ASSERT_TRUE(bus_.visible_here()) << "run this under umockdev-wrapper"; }

    emu::EmulatedBus bus_;
};

TEST_F(UsbHostTest, ListsEveryReadableDeviceWithItsStrings)
{
    auto player = emu::rio_player_spec(0x5006);
    player.serial = "RIO0001";
    bus_.add_device(player);
    // The kernel had no sysfs strings for this one: only its string descriptors carry them.
    auto other = device(0x045A, 0x5008);
    other.manufacturer = "Diamond Multimedia";
    other.product = "Rio Other";
    other.strings_in_sysfs = false;
    bus_.add_device(other);
    bus_.add_device(keyboard_without_strings());
    auto broken = device(0x1234, 0x0001);
    broken.product = "Broken";
    broken.readable = false;
    bus_.add_device(broken);

    LibusbHost host;
    EXPECT_THAT(
        host.list_usb_devices(),
        UnorderedElementsAre(ListedUsbDevice{"Rio S-Series", "Diamond Multimedia", "RIO0001", 0x045A, 0x5006},
                             ListedUsbDevice{"Rio Other", "Diamond Multimedia", "", 0x045A, 0x5008},
                             ListedUsbDevice{"", "", "", 0x046D, 0xC31C}));
    // Four devices were plugged in; the unreadable one is missing from the enumeration as well as
    // from the listing.
    EXPECT_EQ(test::run(host.enumerate_usb_devices()).size(), 3u);
}

TEST_F(UsbHostTest, ListsNothingOnAnEmptyBus)
{
    LibusbHost host;
    EXPECT_THAT(host.list_usb_devices(), ::testing::IsEmpty());
}

// The ids of every device in the order libusb itself lists them.
std::vector<std::pair<std::uint16_t, std::uint16_t>> libusb_order()
{
    libusb_context* context = nullptr;
    EXPECT_EQ(libusb_init(&context), 0);
    libusb_device** list = nullptr;
    // A failed listing gives a negative count, so the loop does not run and the result is empty.
    auto const count = libusb_get_device_list(context, &list);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ids;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) == 0) ids.emplace_back(d.idVendor, d.idProduct);
    }
    // The 1 also drops the list's device references, which has to happen before the context is
    // closed.
    libusb_free_device_list(list, 1);
    libusb_exit(context);
    return ids;
}

TEST_F(UsbHostTest, FindersAndListingFollowTheEnumerationOrder)
{
    bus_.add_device(keyboard_without_strings());
    bus_.add_device(emu::rio_player_spec(0x5009));
    bus_.add_device(emu::rio_player_spec(0x5008));
    bus_.add_device(emu::rio_player_spec(0x5005));
    bus_.add_device(emu::rio_player_spec(0x5007));
    auto const order = libusb_order();
    // Of the four players plugged in, 0x5008 is filtered out because find_rio_device() does not
    // accept it. That leaves 0x5009, 0x5005 and 0x5007 in plug order, with the lowest id in the
    // middle, so it comes first in neither direction.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> players;
    for (auto const& ids : order)
        if (ids.first == 0x045A && ids.second != 0x5008) players.push_back(ids);
    ASSERT_EQ(players.size(), 3u);
    // Either way round the bus is walked, the first player is not the first product id.
    ASSERT_NE(players.front().second, kRioProductIds.front());

    LibusbHost host;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> listed;
    for (auto const& d : host.list_usb_devices())
        listed.emplace_back(d.vendor_id, d.product_id);
    EXPECT_THAT(listed, ElementsAreArray(order));
    // The finder must take the first match on the bus, not the first id in its own list.
    EXPECT_EQ(host.find_rio_device().product_id(), players.front().second);
    auto const other = host.find_usb_device(0x045A, 0x5008);
    EXPECT_EQ(other.product_id(), 0x5008);
    EXPECT_EQ(other.address(), 4);   // plugged in third, after the root hub's address 1
    EXPECT_EQ(host.find_usb_device(0x046D, 0xC31C).address(), 2);
}

// Three ways to miss: another vendor, the right vendor with an id outside the accepted list, and
// an accepted id on a device that cannot be read.
TEST_F(UsbHostTest, NotFoundIsADeviceError)
{
    bus_.add_device(keyboard_without_strings());
    bus_.add_device(emu::rio_player_spec(0x5008));
    auto unreadable = emu::rio_player_spec(0x5006);
    unreadable.readable = false;
    bus_.add_device(unreadable);

    LibusbHost host;
    // The message gives the vendor in hex but the product ids in decimal: 20485 is 0x5005 and
    // 20489 is 0x5009, while 20488, the 0x5008 plugged in here, is not among them.
    EXPECT_THAT([&] { host.find_rio_device(); },
                ThrowsMessage<SabloError>("device error: no Rio S-Series device found (vid=0x045a, "
                                          "pids=[20485, 20486, 20487, 20489])"));
    // These exact ids are on the bus, but an unreadable device counts as not there.
    EXPECT_THAT([&] { host.find_usb_device(0x045A, 0x5006); },
                ThrowsMessage<SabloError>("device error: no USB device found (vid=0x045a, pid=0x5006)"));
    EXPECT_THAT([&] { test::run(host.open_rio_device()); },
                Throws<SabloError>(Property(&SabloError::kind, ErrorKind::Device)));
}

}   // namespace
}   // namespace sablo::usb
