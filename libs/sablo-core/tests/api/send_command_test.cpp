/*
 * Checks how control requests reach a simulated player and how failed ones are handled.
 * send_command repeats a request until the status byte is 0x01 or four attempts have failed, with
 * a pause after each failure, while vendor_control_in sends once and hands back whatever comes.
 * Faults are placed by call position before the request runs, then replies, error texts, pauses
 * and the call trace are compared. The last test lets the pause run on a real timer.
 */
#include "sablo/core/api/send_command.hpp"

#include <future>
#include <thread>

#include "sim_device.hpp"

namespace sablo::core {
namespace {

using namespace std::chrono_literals;
using test::SimDevice;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::SizeIs;

// How one attempt goes: accepted, refused with status 0x02, answered with no bytes, or failed in
// the transport. An answer without bytes is reported as status 0x00.
enum class Attempt { Ok, Status2, Empty, Fail };

TEST(SendCommand, RetriesWithAPauseAfterEveryFailedAttempt)
{
    struct Case {
        std::string_view name;
        std::vector<Attempt> attempts;
        std::string_view error;   // empty: success
        // Equals the number of failed attempts, so four failures give four pauses: there is one
        // even after the last, when no retry follows.
        std::size_t pauses;
    };
    std::vector<Case> const cases = {
        {"first attempt", {Attempt::Ok}, "", 0},
        {"fourth attempt", {Attempt::Status2, Attempt::Status2, Attempt::Status2, Attempt::Ok}, "", 3},
        {"after a transport failure", {Attempt::Fail, Attempt::Ok}, "", 1},
        {"four empty replies",
         {Attempt::Empty, Attempt::Empty, Attempt::Empty, Attempt::Empty},
         "device error: send_command(0x69, 1, 17): status[0]=0x00 (expected 0x01)",
         4},
        {"last failure wins",
         {Attempt::Status2, Attempt::Status2, Attempt::Status2, Attempt::Fail},
         "USB transport error: control_in(req=0x69): simulated control failure",
         4},
        {"status after transport failures",
         {Attempt::Fail, Attempt::Fail, Attempt::Fail, Attempt::Status2},
         "device error: send_command(0x69, 1, 17): status[0]=0x02 (expected 0x01)",
         4},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device;
        for (std::size_t i = 0; i < c.attempts.size(); ++i) {
            // Calls count from 1, so attempt i is call i + 1.
            sim::Fault fault{.nth = i + 1, .kind = sim::CallKind::ControlIn};
            switch (c.attempts[i]) {
                case Attempt::Ok:
                    // Continues the for loop, not the switch, so no fault is injected and the
                    // player answers normally.
                    continue;
                case Attempt::Status2:
                    fault.effect = sim::Fault::Effect::Status;
                    fault.status = 0x02;
                    break;
                case Attempt::Empty:
                    fault.effect = sim::Fault::Effect::Truncate;
                    fault.length = 0;
                    break;
                case Attempt::Fail:
                    fault.effect = sim::Fault::Effect::TransportError;
                    break;
            }
            device.player.inject(fault);
        }
        if (c.error.empty()) {
            auto const reply = device.run(send_command(device.transport, kRioFileI, 1, 17));
            ASSERT_THAT(reply, SizeIs(12));
            EXPECT_EQ(reply[0], 0x01);
        } else {
            // The text is passed on as a C string, which works because the views in the table
            // cover whole literals with their terminators.
            EXPECT_STREQ(device.failure(send_command(device.transport, kRioFileI, 1, 17)).what(),
                         c.error.data());
        }
        EXPECT_THAT(device.labels(), SizeIs(c.attempts.size()));
        EXPECT_THAT(device.pauses, SizeIs(c.pauses));
        EXPECT_THAT(device.pauses, Each(Eq(50ms)));
        auto const trace = device.player.trace();
        EXPECT_EQ(trace.front().setup, (ControlSetup{0x69, 1, 17, 12}));
    }
}

TEST(VendorControlIn, SendsOnceAndReturnsTheReplyWhateverItsStatus)
{
    SimDevice device;
    device.player.inject({.effect = sim::Fault::Effect::Status, .status = 0x00});
    auto const reply = device.run(vendor_control_in(device.transport, kCmd61, 0, 0));
    ASSERT_THAT(reply, SizeIs(12));
    // send_command would treat this status as a failure and retry; here it is an ordinary reply.
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_THAT(device.labels(), ElementsAre("C61"));
    EXPECT_THAT(device.pauses, SizeIs(0));

    device.player.inject({.effect = sim::Fault::Effect::TransportError});
    EXPECT_EQ(device.failure(vendor_control_in(device.transport, kCmd61, 0, 0)).kind(), ErrorKind::Usb);
    // One call from each half of the test: a transport failure is not repeated either.
    EXPECT_THAT(device.labels(), SizeIs(2));
}

TEST(ControlSetup, PacksTheRequestIntoOneWord)
{
    // From the top: request 0x69, a zero byte, reply length 12 as 000C, then 17 as 0011 and 1 as
    // 0001, each in 16 bits.
    EXPECT_EQ(command_setup(0x69, 1, 17).pack(), 0x69'00'000C'0011'0001ull);
    EXPECT_EQ(ControlSetup::unpack(command_setup(0x88, 0xFFFF, 0x1234).pack()),
              command_setup(0x88, 0xFFFF, 0x1234));
}

// Without a test hook the retry pause is a real timer of the process event loop, which only
// fires while some thread drives that loop (the async-executor thread in the application).
TEST(SendCommand, RetryPauseCompletesOnTheDrivenEventLoop)
{
    static std::once_flag driver;
    // Repeated runs in one process share a single driver thread. It is detached because its loop
    // does not end, so a join would never return.
    std::call_once(driver, [] { std::thread([] { drive_event_loop_forever(); }).detach(); });
    sim::Player player;
    auto const transport = sim::make_transport(player);
    player.inject({.effect = sim::Fault::Effect::Status, .status = 0x02});
    auto const start = std::chrono::steady_clock::now();
    auto const reply = test::run(send_command(*transport, kRioMemI, 0, 0));
    EXPECT_EQ(reply[0], 0x01);
    // One refusal means one pause, so a shorter time would show that the retry did not wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}   // namespace
}   // namespace sablo::core
