/*
 * Runs the device handshake against a simulated player and checks which calls it sends and in what
 * order. The tests share one list of expected call labels: a full run has to match all of it, a
 * run with a failing transport has to match it up to the failed call, and a clock before 1970 ends
 * the run after one request. Zeroed or shortened replies have to leave the sequence unchanged.
 */
#include "sablo/core/api/handshake.hpp"

#include <span>

#include "sim_device.hpp"

namespace sablo::core {
namespace {

using test::SimDevice;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

WallClock fixed_clock(std::int64_t seconds)
{
    return [seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
}

// Eighteen calls: five opening requests, three passes of C60, C63 and two IN64 reads, then a
// closing C60. The tests below name calls by their 1-based place here, so adding or removing one
// shifts the numbers they use.
std::vector<std::string> const kHandshake = {"C60",  "C7B", "C61",  "C61",  "C65",   //
                                             "C60",  "C63", "IN64", "IN64", "C60",  "C63", "IN64",
                                             "IN64", "C60", "C63",  "IN64", "IN64", "C60"};

TEST(InitDevice, SendsTheFixedSequenceAndSetsTheClockInUtcSeconds)
{
    SimDevice device;
    device.run(init_device(device.transport, fixed_clock(1'700'000'000)));
    EXPECT_THAT(device.labels(), ElementsAreArray(kHandshake));
    auto const trace = device.player.trace();
    EXPECT_EQ(trace[1].setup, (ControlSetup{0x7B, 0x6553, 0xF100, 12}));
    std::vector<std::uint16_t> passes;
    for (auto const& entry : trace)
        if (entry.label() == "C63") passes.push_back(entry.setup.value);
    EXPECT_THAT(passes, ElementsAre(0, 1, 2));
    EXPECT_EQ(device.player.clock(), 1'700'000'000u);
    // Nothing may stay queued: the two reads of each pass have to take in all that its C63 request
    // made available.
    EXPECT_EQ(device.player.pending_in(), 0u);
}

TEST(InitDevice, IgnoresEveryReplyAndPacketContent)
{
    SimDevice device;
    // A refused 0x63 would queue no packets, so its replies are cut short instead.
    for (std::uint8_t request : {0x60, 0x61, 0x65, 0x7B})
        device.player.script_status(request, {0x00, 0x00, 0x00, 0x00, 0x00});
    // Places 7, 11 and 15 in the sequence are the three C63 requests.
    for (std::size_t nth : {7, 11, 15})
        device.player.inject({.effect = sim::Fault::Effect::Truncate, .nth = nth, .length = 0});
    // With a kind given, nth counts only calls of that kind, so this is the second IN64 of the
    // first pass, place 9 overall.
    device.player.inject(
        {.effect = sim::Fault::Effect::Truncate, .nth = 2, .kind = sim::CallKind::BulkIn, .length = 10});
    device.run(init_device(device.transport, fixed_clock(5)));
    EXPECT_THAT(device.labels(), ElementsAreArray(kHandshake));
    EXPECT_THAT(device.pauses, ElementsAre());
}

TEST(InitDevice, StopsAtTheFirstTransportFailure)
{
    struct Case {
        std::size_t failing_call;   // 1-based position in the sequence
        std::string_view error;
    };
    std::vector<Case> const cases = {
        {1, "USB transport error: control_in(req=0x60): simulated control failure"},
        {5, "USB transport error: control_in(req=0x65): simulated control failure"},
        {12, "USB transport error: bulk_in: simulated transfer failure"},
        {18, "USB transport error: control_in(req=0x60): simulated control failure"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.failing_call);
        SimDevice device;
        device.player.inject({.nth = c.failing_call});
        // data() can stand in for a C string here only because the expected errors are literals,
        // which end in a null byte.
        EXPECT_STREQ(device.failure(init_device(device.transport, fixed_clock(5))).what(), c.error.data());
        // The prefix includes the failing call itself, so the check also proves that nothing was
        // sent after it.
        auto const sent = std::span(kHandshake).first(c.failing_call);
        EXPECT_THAT(device.labels(), ElementsAreArray(sent));
    }
}

TEST(InitDevice, RefusesAClockBefore1970AfterTheFirstRequest)
{
    SimDevice device;
    auto const error = device.failure(init_device(device.transport, fixed_clock(-1)));
    EXPECT_EQ(error.kind(), ErrorKind::Other);
    // The clock belongs to C7B, the second call, so the refusal comes when only C60 has gone out.
    EXPECT_THAT(error.what(), ::testing::StartsWith("system time: "));
    EXPECT_THAT(device.labels(), ElementsAre("C60"));
}

}   // namespace
}   // namespace sablo::core
