#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include "recording.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/emu/emulated_bus.hpp"
#include "sablo/emu/player_function.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/test/eventually.hpp"
#include "sablo/usb/libusb_host.hpp"

namespace sablo::commands {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The connection commands over libusb with the emulated player, pulled out and put back in as
// a user does with the real one.
class UnpluggedPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus_.visible_here()) << "run this under umockdev-wrapper";
        player_->seed(0, {.slot = 1, .file_no = 1, .name = "a.mp3", .title = "A", .content = {1, 2, 3}});
        sysfs_ = bus_.add_device(emu::rio_player_spec(), emu::player_function(player_));
        commands_.context.usb_host = &host_;
        EXPECT_TRUE(commands_.ok("open_device")["connected"]);
    }

    // Waits until libusb's listing shows the player (or no longer does): arrivals and removals
    // reach it as events.
    void await_listed(bool expected)
    {
        ASSERT_TRUE(sablo::test::eventually([&] { return host_.list_usb_devices().empty() != expected; }))
            << "libusb's listing never showed the player " << (expected ? "arriving" : "leaving");
    }

    emu::EmulatedBus bus_;
    std::shared_ptr<sim::Player> player_ = std::make_shared<sim::Player>();
    std::string sysfs_;
    usb::LibusbHost host_;
    core::ScopedPauseHook no_waits_{[](std::chrono::milliseconds) {}};
    test::Commands commands_;
};

TEST_F(UnpluggedPlayerTest, IsConnectedAnswersFalseOnceThePlayerIsOffTheBus)
{
    EXPECT_EQ(commands_.call("is_connected").value, "true");
    bus_.unplug(sysfs_);
    EXPECT_EQ(commands_.call("is_connected").value, "false");
    EXPECT_EQ(commands_.err("list_songs", R"({"memUnit": 0})"), "设备未连接");
}

TEST_F(UnpluggedPlayerTest, ATransferThatFindsThePlayerGoneEmptiesTheSlot)
{
    bus_.unplug(sysfs_);
    EXPECT_THAT(commands_.err("get_storage", R"({"memUnit": 0})"), HasSubstr("LIBUSB_ERROR_NO_DEVICE"));
    // The slot is empty now: no command tries the dead handle again (the songs the open listed
    // would still be answered from the cache).
    EXPECT_EQ(commands_.err("list_playlists", R"({"memUnit": 0})"), "设备未连接");
    // Back on the same port before anyone asked: the old handle must not count as connected.
    bus_.replug(sysfs_);
    await_listed(true);
    EXPECT_EQ(commands_.call("is_connected").value, "false");
    EXPECT_TRUE(commands_.ok("open_device")["connected"]);
    EXPECT_EQ(commands_.ok("list_songs", R"({"memUnit": 0})")[0]["title"], "A");
}

TEST_F(UnpluggedPlayerTest, APlayerPluggedBackInIsOpenedAnew)
{
    bus_.unplug(sysfs_);
    await_listed(false);
    EXPECT_THAT(commands_.err("open_device"), HasSubstr("no Rio S-Series device found"));
    EXPECT_EQ(commands_.call("is_connected").value, "false");
    bus_.replug(sysfs_);
    await_listed(true);
    EXPECT_TRUE(commands_.ok("open_device")["connected"]);
    EXPECT_EQ(commands_.call("is_connected").value, "true");
}

}   // namespace
}   // namespace sablo::commands
