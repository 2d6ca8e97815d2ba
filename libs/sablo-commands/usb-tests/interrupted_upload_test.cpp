#include <chrono>
#include <future>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/api/send_command.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/emu/emulated_bus.hpp"
#include "sablo/emu/holding_function.hpp"
#include "sablo/emu/player_function.hpp"
#include "sablo/test/eventually.hpp"
#include "sablo/usb/libusb_host.hpp"

namespace sablo::commands {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The commands over libusb with the emulated player, when an upload is cut off: by pulling the
// player out, or by the program that ran it ending while the player was still inside it.
class InterruptedUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus_.visible_here()) << "run this under umockdev-wrapper";
        player_->seed(0, {.slot = 1, .file_no = 1, .name = "a.mp3", .title = "A", .content = {1, 2, 3}});
        player_->seed(1, {.slot = 1, .file_no = 1, .name = "b.mp3", .title = "B", .content = {4, 5}});
        sysfs_ = bus_.add_device(emu::rio_player_spec(), function_);
        commands_.context.usb_host = &host_;
    }

    void await_listed(bool expected)
    {
        ASSERT_TRUE(sablo::test::eventually([&] { return host_.list_usb_devices().empty() != expected; }))
            << "libusb's listing never showed the player " << (expected ? "arriving" : "leaving");
    }

    // What the page reads once connected: both units' figures and songs, as the player holds them.
    void expect_player_read_as_it_is()
    {
        for (core::MemUnit const unit : {0, 1}) {
            SCOPED_TRACE(unit);
            auto const storage = commands_.ok("get_storage", fmt::format(R"({{"memUnit": {}}})", unit));
            ASSERT_TRUE(storage.is_object());
            EXPECT_EQ(storage["mem_unit"], unit);
            EXPECT_EQ(storage["size"], player_->total(unit));
            EXPECT_EQ(storage["used"], player_->used(unit));
        }
        auto const internal = commands_.ok("list_songs", R"({"memUnit": 0})");
        ASSERT_TRUE(internal.is_array());
        ASSERT_EQ(internal.size(), 1u);
        EXPECT_EQ(internal[0]["title"], "A");
        auto const card = commands_.ok("list_songs", R"({"memUnit": 1})");
        ASSERT_TRUE(card.is_array());
        ASSERT_EQ(card.size(), 1u);
        EXPECT_EQ(card[0]["title"], "B");
    }

    emu::EmulatedBus bus_;
    std::shared_ptr<sim::Player> player_ =
        std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal / 2);
    std::shared_ptr<emu::HoldingFunction> function_ =
        std::make_shared<emu::HoldingFunction>(emu::player_function(player_));
    std::string sysfs_;
    usb::LibusbHost host_;
    core::ScopedPauseHook no_waits_{[](std::chrono::milliseconds) {}};
    test::Commands commands_;
    test::TempDir dir_;
};

TEST_F(InterruptedUploadTest, APlayerPulledOutInMidUploadIsReadAfreshWhenPluggedBackIn)
{
    EXPECT_TRUE(commands_.ok("open_device")["connected"]);
    auto const song = dir_.write("cut.mp3", test::bytes_of(5 * core::kBlockSize));
    function_->hold_after_blocks(2);
    auto upload = std::async(std::launch::async, [&] {
        return commands_.call("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 1}})", song));
    });
    ASSERT_TRUE(function_->await_held(20s)) << "the upload never reached its second block";
    bus_.unplug(sysfs_);
    auto const cut = upload.get();
    EXPECT_FALSE(cut.ok);
    EXPECT_THAT(cut.value, HasSubstr("LIBUSB_ERROR_NO_DEVICE"));
    await_listed(false);

    bus_.replug(sysfs_);
    EXPECT_EQ(player_->pending_in(), 0u) << "a player plugged back in has nothing left for the host";
    await_listed(true);
    EXPECT_TRUE(commands_.ok("open_device")["connected"]);
    expect_player_read_as_it_is();
    // The next upload goes through, and nothing the host did broke the player's rules.
    auto const next = dir_.write("next.mp3", test::bytes_of(20000));
    EXPECT_TRUE(commands_.call("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 1}})", next)).ok);
    EXPECT_EQ(player_->files(1).size(), 2u);
    EXPECT_THAT(player_->violations(), IsEmpty());
}

TEST_F(InterruptedUploadTest, APlayerLeftInsideAnUploadByAProgramThatEndedIsReadAfreshOnTheNextOpen)
{
    {
        // A program that ended between a block and its acknowledgement: it never read the
        // acknowledgement and never sent the abort.
        using sablo::test::run;
        auto transport = run(host_.open_rio_device());
        run(core::send_command(*transport, core::kOpRioWrite, 1, 0));
        run(transport->bulk_in(core::kBulkIn, core::kPacketSize));
        run(transport->bulk_in(core::kBulkIn, core::kPacketSize));
        // An all-zero block's checksum is 0, as the announcement carries.
        std::vector<std::uint8_t> const block(core::kBlockSize, 0);
        run(transport->bulk_out(core::kBulkOut, core::build_host_packet(core::magic::kBlockFollows)));
        run(transport->bulk_out(core::kBulkOut, block));
    }
    ASSERT_EQ(player_->pending_in(), 1u) << "the acknowledgement the program never read";

    EXPECT_TRUE(commands_.ok("open_device")["connected"]);
    expect_player_read_as_it_is();
    EXPECT_EQ(player_->pending_in(), 0u);
    EXPECT_THAT(player_->violations(), IsEmpty());
}

}   // namespace
}   // namespace sablo::commands
