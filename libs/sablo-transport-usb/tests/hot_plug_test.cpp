#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "sablo/core/error.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/emu/emulated_bus.hpp"
#include "sablo/test/eventually.hpp"
#include "sablo/test/run.hpp"
#include "sablo/usb/libusb_host.hpp"
#include "scripted_device.hpp"

namespace sablo::usb {
namespace {

using namespace std::chrono_literals;
using core::ControlSetup;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// A player pulled out while the program holds it open, as the user does with a real one.
class HotPlugTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus_.visible_here()) << "run this under umockdev-wrapper";
        sysfs_ = bus_.add_device(emu::rio_player_spec(), device_);
    }

    std::unique_ptr<core::Transport> open() { return test::run(host_.open_rio_device()); }
    bool present(core::Transport& transport) { return test::run(transport.present()); }

    // The bus announces a removal or an arrival asynchronously: libusb's listing follows, later
    // on a loaded machine.
    bool listed_within(bool expected)
    {
        return test::eventually([&] { return !host_.list_usb_devices().empty() == expected; });
    }

    emu::EmulatedBus bus_;
    std::shared_ptr<test::ScriptedDevice> device_ = std::make_shared<test::ScriptedDevice>();
    std::string sysfs_;
    // Long bounds: a transfer that ends here ends because the device went, never by a timeout.
    LibusbHost host_{TransferLimits{20s, 20s}};
    core::ScopedPauseHook no_pauses_{[](std::chrono::milliseconds) {}};
};

TEST_F(HotPlugTest, AnUnpluggedPlayerIsNoLongerPresentAndItsTransfersFailAsGone)
{
    auto transport = open();
    EXPECT_TRUE(present(*transport));
    EXPECT_FALSE(transport->lost());

    bus_.unplug(sysfs_);
    EXPECT_FALSE(present(*transport));
    EXPECT_THAT(
        [&] {
            test::run(transport->control_in(ControlSetup{0x60, 0, 0, 12}));
        },
        ThrowsMessage<core::SabloError>(HasSubstr("LIBUSB_ERROR_NO_DEVICE")));
    EXPECT_TRUE(transport->lost());
}

TEST_F(HotPlugTest, ATransferHeldByThePlayerEndsWhenItIsPulledOut)
{
    auto transport = open();
    // Nothing scripted: the device never answers this read.
    auto pending =
        std::async(std::launch::async, [&] { return test::run(transport->bulk_in(core::kBulkIn, 64)); });
    ASSERT_EQ(pending.wait_for(300ms), std::future_status::timeout);

    bus_.unplug(sysfs_);
    EXPECT_THAT([&] { pending.get(); }, ThrowsMessage<core::SabloError>(HasSubstr("LIBUSB_ERROR_NO_DEVICE")));
    EXPECT_TRUE(transport->lost());
}

// Wherever the unplug lands in the bus's handling of a read the program has just started, the
// read ends as gone: one that slipped in between was left waiting on a device that no longer
// existed, and the program with it.
TEST_F(HotPlugTest, AReadStartedAsThePlayerIsPulledOutEndsAsGone)
{
    // a read that is never given back ends here at its time limit, not with the device
    LibusbHost host{TransferLimits{2s, 2s}};
    for (int round = 0; round < 60; ++round) {
        if (round > 0) {
            bus_.replug(sysfs_);
            ASSERT_TRUE(listed_within(true)) << "the arrival never reached libusb";
        }
        auto transport = test::run(host.open_rio_device());
        auto read = std::async(std::launch::async, [&] {
            try {
                test::run(transport->bulk_in(core::kBulkIn, 64));
                return std::string("answered");
            } catch (core::SabloError const& e) {
                return std::string(e.what());
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(round * 37 % 600));
        bus_.unplug(sysfs_);
        if (read.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "round " << round << ": the read never ended";
            std::fflush(nullptr);
            std::_Exit(1);   // the read's thread cannot be joined
        }
        EXPECT_THAT(read.get(), HasSubstr("LIBUSB_ERROR_NO_DEVICE")) << "round " << round;
        ASSERT_TRUE(listed_within(false)) << "the removal never reached libusb";
    }
}

TEST_F(HotPlugTest, APlayerPluggedBackInOpensAnewWhileTheOldHandleStaysGone)
{
    auto old = open();
    bus_.unplug(sysfs_);
    ASSERT_TRUE(listed_within(false)) << "the removal never reached libusb";
    EXPECT_THAT([&] { open(); }, ThrowsMessage<core::SabloError>(HasSubstr("no Rio S-Series device found")));

    bus_.replug(sysfs_);
    ASSERT_TRUE(listed_within(true)) << "the arrival never reached libusb";
    auto fresh = open();
    EXPECT_TRUE(present(*fresh));
    EXPECT_EQ(test::run(fresh->control_in(ControlSetup{0x60, 0, 0, 12})).size(), 12u);
    // Same port, same sysfs entry: the old handle must still count as gone.
    EXPECT_FALSE(present(*old));
    EXPECT_THAT(
        [&] {
            test::run(old->control_in(ControlSetup{0x60, 0, 0, 12}));
        },
        ThrowsMessage<core::SabloError>(HasSubstr("LIBUSB_ERROR_NO_DEVICE")));
}

}   // namespace
}   // namespace sablo::usb
