/*
 * Drives LibusbHost and the transport it opens against an emulated USB bus, so the libusb path
 * runs without a real player. A test plugs in a scripted device, queues the answers it is to give,
 * opens a transport and runs its coroutines to completion. It then compares the results, the error
 * texts and the transfers the device recorded. Answers queued for one kind of transfer are used up
 * in order, so each must be queued before the transfer meant to take it. The bus and the list of
 * claim pauses belong to the fixture, and tests that loop over cases replace or clear them between
 * cases.
 */
#include <chrono>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>

#include "sablo/core/error.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/emu/emulated_bus.hpp"
#include "sablo/test/run.hpp"
#include "sablo/usb/libusb_host.hpp"
#include "scripted_device.hpp"

namespace sablo::usb {
namespace {

using namespace std::chrono_literals;
using core::ControlSetup;
using core::SabloError;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::ThrowsMessage;
using Bytes = std::vector<std::uint8_t>;

// Short bounds, so a silent device costs a fraction of a second.
constexpr TransferLimits kTestLimits{300ms, 300ms};

class UsbTransportTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to open a device
    // on a bus it cannot see.
    void SetUp() override { ASSERT_TRUE(bus_->visible_here()) << "run this under umockdev-wrapper"; }

    // A bus with this one device on it, in place of the previous bus.
    std::shared_ptr<test::ScriptedDevice> plug(emu::DeviceSpec const& spec = emu::rio_player_spec())
    {
        // The old bus is destroyed before the new one is built. Assigning alone would construct
        // the second while the first still existed.
        bus_.reset();
        bus_ = std::make_unique<emu::EmulatedBus>();
        // The device gets a plain pointer to the bus, so a device from an earlier plug() must not
        // be used once the bus is replaced.
        auto device = std::make_shared<test::ScriptedDevice>(bus_.get());
        bus_->add_device(spec, device);
        return device;
    }

    std::unique_ptr<core::Transport> open(LibusbHost& host) { return test::run(host.open_rio_device()); }

    std::unique_ptr<emu::EmulatedBus> bus_ = std::make_unique<emu::EmulatedBus>();
    std::vector<std::chrono::milliseconds> pauses_;
    // Declared after pauses_, so it is destroyed first and the hook never outlives the vector it
    // writes to.
    core::ScopedPauseHook count_pauses_{
        [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); }};
};

TEST_F(UsbTransportTest, CarriesEachOperationAsItsUsbTransfer)
{
    auto device = plug();
    device->script_control(emu::Completion::ok({0x01, 0x02, 0x03}));   // short replies are fine
    device->script_control(emu::Completion::ok());
    device->script_in(emu::Completion::ok(Bytes(64, 0xAB)));
    device->script_in(emu::Completion::ok(Bytes(10, 0xCD)));   // a short packet ends the transfer
    LibusbHost host(kTestLimits);
    auto transport = open(host);

    EXPECT_EQ(test::run(transport->control_in(ControlSetup{0x68, 0x0001, 0x0002, 12})), (Bytes{1, 2, 3}));
    // An empty successful reply gives an empty vector, not an error.
    EXPECT_EQ(test::run(transport->control_in(ControlSetup{0x60, 0, 0, 12})), Bytes{});
    Bytes const payload{'C', 'R', 'I', 'O'};
    // The length in the setup is not what goes out: 99 is given here, but the device sees len=4,
    // the size of the payload.
    test::run(transport->control_out(ControlSetup{0x7B, 0x6553, 0xF100, 99}, payload));
    // Whatever endpoint the caller names, IN is 0x81 and OUT is 0x02.
    test::run(transport->bulk_out(0x05, payload));
    EXPECT_EQ(test::run(transport->bulk_in(0x82, 64)), Bytes(64, 0xAB));
    EXPECT_EQ(test::run(transport->bulk_in(core::kBulkIn, 16384)), Bytes(10, 0xCD));
    test::run(transport->reset());

    // Six labels for seven operations: reset() reaches the device as none of these transfers. The
    // two writes had no scripted answer and still succeed.
    EXPECT_THAT(device->labels(), ElementsAre("C68 v=0001 i=0002 len=12", "C60 v=0000 i=0000 len=12",
                                              "C7B v=6553 i=f100 len=4", "OUT02 4", "IN81 64", "IN81 16384"));
    EXPECT_EQ(device->calls()[2].data, payload);
    EXPECT_EQ(device->calls()[3].data, payload);
    // The first claim succeeded and no transfer paused, so the hook recorded nothing.
    EXPECT_THAT(pauses_, IsEmpty());
}

TEST_F(UsbTransportTest, ReportsTransferErrorsWithLibusbNames)
{
    struct Case {
        char const* name;
        emu::Answer answer;
        char const* text;
    };
    std::vector<Case> const cases = {
        {"stall", emu::Completion::stall(), "LIBUSB_ERROR_PIPE"},
        {"protocol error", emu::Completion::error(), "LIBUSB_ERROR_IO"},
        {"silence", std::nullopt, "LIBUSB_ERROR_TIMEOUT"},
    };
    auto device = plug();
    LibusbHost host(kTestLimits);
    auto transport = open(host);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass queues one answer per kind of transfer and makes one transfer of each kind, so
        // nothing is left over for the next case. The silent case waits out three limits of 300
        // ms, about 0.9 s.
        device->script_control(c.answer);
        device->script_in(c.answer);
        device->script_out(c.answer);
        auto const usb_error = [&](std::string const& step) {
            return ThrowsMessage<SabloError>(fmt::format("USB transport error: {}: {}", step, c.text));
        };
        EXPECT_THAT(
            [&] {
                test::run(transport->control_in(ControlSetup{0x6C, 0, 0, 12}));
            },
            usb_error("control_in(req=0x6c)"));
        EXPECT_THAT([&] { test::run(transport->bulk_in(core::kBulkIn, 64)); }, usb_error("bulk_in"));
        EXPECT_THAT([&] { test::run(transport->bulk_out(core::kBulkOut, Bytes(64))); },
                    usb_error("bulk_out"));
    }
    device->script_control(emu::Completion::stall());
    EXPECT_THAT(
        [&] {
            // The request number is padded to two hex digits in the message, so 0x0A reads "0x0a".
            test::run(transport->control_out(ControlSetup{0x0A, 0, 0, 0}, {}));
        },
        ThrowsMessage<SabloError>("USB transport error: control_out(req=0x0a): LIBUSB_ERROR_PIPE"));

    // A stall ends one transfer, not the transport.
    device->script_in(emu::Completion::ok(Bytes(64, 1)));
    EXPECT_EQ(test::run(transport->bulk_in(core::kBulkIn, 64)).size(), 64u);
}

TEST_F(UsbTransportTest, BoundsASilentBulkTransferAndStaysUsable)
{
    auto device = plug();
    // Only the OUT side needs its silence scripted. A bulk read with nothing queued is silent
    // anyway, while an unscripted write succeeds.
    device->script_out(std::nullopt);
    LibusbHost host(kTestLimits);
    auto transport = open(host);

    auto const started = std::chrono::steady_clock::now();
    EXPECT_THAT([&] { test::run(transport->bulk_in(core::kBulkIn, 64)); },
                ThrowsMessage<SabloError>("USB transport error: bulk_in: LIBUSB_ERROR_TIMEOUT"));
    // Only the lower bound is checked: the read must wait its full limit before it gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kTestLimits.bulk);
    EXPECT_THAT([&] { test::run(transport->bulk_out(core::kBulkOut, Bytes(64))); },
                ThrowsMessage<SabloError>("USB transport error: bulk_out: LIBUSB_ERROR_TIMEOUT"));
    // One cancelled read and one cancelled write. Each timeout withdraws its transfer, so the
    // answer queued below goes to the next read and not to an abandoned one.
    EXPECT_EQ(bus_->cancelled_transfers(), 2);

    device->script_in(emu::Completion::ok(Bytes{'S', 'R', 'I', 'O'}));
    EXPECT_EQ(test::run(transport->bulk_in(core::kBulkIn, 64)), (Bytes{'S', 'R', 'I', 'O'}));
}

// Collects the outcomes of tasks that run at the same time on one io_context.
struct Overlap {
    asio::io_context context;
    std::vector<std::string> finished;

    template <class T>
    void spawn(std::string const& name, asio::awaitable<T> task)
    {
        // The name is copied because the handler runs after spawn() has returned. It takes the
        // error and ignores the result, so a failing task is recorded and does not throw out of
        // context.run().
        asio::co_spawn(context, std::move(task), [this, name](std::exception_ptr const& error, auto&&...) {
            finished.push_back(name + (error ? " failed" : " done"));
        });
    }
    // A task without a result completes with the error alone. This overload is preferred to the
    // template for awaitable<void>.
    void spawn(std::string const& name, asio::awaitable<void> task)
    {
        asio::co_spawn(context, std::move(task), [this, name](std::exception_ptr const& error) {
            finished.push_back(name + (error ? " failed" : " done"));
        });
    }
};

// What a player holds for a host that went away is read and dropped; the read after the drain
// gets the device's next answer, not a leftover.
TEST_F(UsbTransportTest, DrainDropsWhatTheDeviceHoldsAndLeavesTheNextReadItsOwn)
{
    struct Case {
        std::string_view name;
        std::vector<emu::Answer> held;
        std::size_t dropped;
    };
    std::vector<Case> const cases = {
        {"nothing held", {}, 0},
        {"a packet and a block",
         {emu::Completion::ok(Bytes(64, 0x01)), emu::Completion::ok(Bytes(core::kBlockSize, 0x02))},
         64 + core::kBlockSize},
        {"a stalled endpoint", {emu::Completion::stall()}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = plug();
        for (auto const& answer : c.held)
            device->script_in(answer);
        LibusbHost host(kTestLimits);
        auto transport = open(host);

        // The drain reads until the device falls silent or stalls, and neither end is reported as
        // an error. For the second case it returns 64 + kBlockSize, the sum of both answers.
        EXPECT_EQ(test::run(transport->drain_in()), c.dropped);
        // Queued only after the drain, which would otherwise read and drop it too.
        device->script_in(emu::Completion::ok(Bytes(64, 0xEE)));
        EXPECT_EQ(test::run(transport->bulk_in(core::kBulkIn, 64)), Bytes(64, 0xEE));
        EXPECT_FALSE(transport->lost());
    }
}

TEST_F(UsbTransportTest, OneTransferPerDirectionAtATime)
{
    auto device = plug();
    LibusbHost host(kTestLimits);
    auto transport = open(host);
    Bytes const packet(64, 0x11);

    // The device never answers the first read. The second read waits behind it; the write
    // goes past it.
    device->script_in(std::nullopt);
    device->script_in(emu::Completion::ok(Bytes(64, 0x22)));
    Overlap overlap;
    // Spawning only queues the tasks; nothing runs until context.run(). The first read is spawned
    // first and so takes the IN direction first.
    overlap.spawn("first read", transport->bulk_in(core::kBulkIn, 64));
    overlap.spawn("second read", transport->bulk_in(core::kBulkIn, 64));
    overlap.spawn("write", transport->bulk_out(core::kBulkOut, packet));
    overlap.context.run();

    // The write finishes while the first read is still waiting. That read fails after its 300 ms,
    // and only then does the second read get its turn and its answer.
    EXPECT_THAT(overlap.finished, ElementsAre("write done", "first read failed", "second read done"));
    auto const calls = device->calls();
    ASSERT_EQ(calls.size(), 3u);
    // The write is found by its label, as its place among the calls is not fixed here. A count of
    // 0 shows it arrived before the first read was cancelled.
    for (auto const& call : calls) {
        if (call.label == "OUT02 64") {
            EXPECT_EQ(call.cancelled_before, 0);
        }
    }
    EXPECT_EQ(calls.back().label, "IN81 64");
    EXPECT_EQ(calls.back().cancelled_before, 1);   // the second read reached the device only then
}

TEST_F(UsbTransportTest, ClaimIsRetriedFiveTimesWithAPauseAfterEach)
{
    struct Case {
        int refusals;
        char const* failure;   // nullptr: the open succeeds
    };
    std::vector<Case> const cases = {
        {0, nullptr},
        {2, nullptr},
        {4, nullptr},
        {5, "USB transport error: claim interface (attempt 5): LIBUSB_ERROR_BUSY"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.refusals);
        auto device = plug();
        device->refuse_claims(c.refusals, EBUSY);
        // The cases share one fixture, so pauses from the case before would spoil the count.
        pauses_.clear();
        LibusbHost host(kTestLimits);
        if (c.failure) {
            EXPECT_THAT([&] { open(host); }, ThrowsMessage<SabloError>(c.failure));
            EXPECT_EQ(device->claims(), kClaimAttempts);
        } else {
            EXPECT_NE(open(host), nullptr);
            // With 2 refusals, the third claim succeeds: 3 claims and 2 pauses.
            EXPECT_EQ(device->claims(), c.refusals + 1);
        }
        // A pause follows every refusal, the last one included: 5 refusals give 5 pauses although
        // no sixth claim comes.
        EXPECT_EQ(pauses_.size(), static_cast<std::size_t>(c.refusals));
        EXPECT_THAT(pauses_, Each(kClaimRetryPause));
    }
}

TEST_F(UsbTransportTest, DroppingTheTransportGivesTheInterfaceBack)
{
    plug();
    LibusbHost host(kTestLimits);
    auto first = open(host);
    // The kernel lets one file own the interface at a time.
    EXPECT_THAT(
        [&] { open(host); },
        ThrowsMessage<SabloError>("USB transport error: claim interface (attempt 5): LIBUSB_ERROR_BUSY"));
    // All five come from the second open, since the first got the interface at once.
    EXPECT_EQ(pauses_.size(), 5u);
    // The interface is released by the time the transport's destructor returns, so the next open
    // needs no retry.
    first.reset();
    pauses_.clear();
    EXPECT_NE(open(host), nullptr);
    EXPECT_THAT(pauses_, IsEmpty());
}

TEST_F(UsbTransportTest, RefusesADeviceWithoutBothBulkEndpoints)
{
    struct Case {
        char const* name;
        // Each entry is address, transfer type and packet size, where type 2 is bulk and 3 is
        // interrupt. A wrong type at the expected address gives INVALID_PARAM and a missing
        // address NOT_FOUND. A bulk IN endpoint at 0x82 does not stand in for 0x81.
        std::vector<emu::EndpointSpec> endpoints;
        char const* text;
    };
    std::vector<Case> const cases = {
        {"interrupt IN", {{0x81, 3, 64}, {0x02, 2, 512}}, "get ep_in 0x81: LIBUSB_ERROR_INVALID_PARAM"},
        {"no IN", {{0x82, 2, 512}, {0x02, 2, 512}}, "get ep_in 0x81: LIBUSB_ERROR_NOT_FOUND"},
        {"interrupt OUT", {{0x81, 2, 512}, {0x02, 3, 64}}, "get ep_out 0x02: LIBUSB_ERROR_INVALID_PARAM"},
        {"no OUT", {{0x81, 2, 512}}, "get ep_out 0x02: LIBUSB_ERROR_NOT_FOUND"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = emu::rio_player_spec();
        spec.endpoints = c.endpoints;
        auto device = plug(spec);
        LibusbHost host(kTestLimits);
        EXPECT_THAT([&] { open(host); },
                    ThrowsMessage<SabloError>(std::string("USB transport error: ") + c.text));
        // The failed open closed the device again: a second try gets the interface at once.
        EXPECT_THAT([&] { open(host); },
                    ThrowsMessage<SabloError>(std::string("USB transport error: ") + c.text));
        // One claim for each open: the endpoints are checked with the interface already claimed,
        // and a failed check is not retried.
        EXPECT_EQ(device->claims(), 2);
        EXPECT_THAT(pauses_, IsEmpty());
    }
}

}   // namespace
}   // namespace sablo::usb
