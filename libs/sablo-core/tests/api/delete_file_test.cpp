/*
 * Runs delete_file and send_abort against a simulated player and checks the calls on the wire, the
 * bytes written and the files left. A delete is a request, an answer, a 2048-byte record and a
 * second answer. If a step fails, the caller gets that step's error and the abort packet is the
 * last thing sent.
 */
#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/send_abort.hpp"

#include "sim_device.hpp"

namespace sablo::core {
namespace {

using test::SimDevice;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

TEST(DeleteFile, SendsTheRequestTheRecordAndReadsBothAnswers)
{
    SimDevice device(sim::kDefaultTotal, sim::kDefaultTotal);
    device.player.seed(1, {.slot = 1, .file_no = 7, .content = {1}});
    device.player.seed(1, {.slot = 2, .file_no = 8, .content = {2}});
    device.run(delete_file(device.transport, 1, 7));

    EXPECT_THAT(device.labels(), ElementsAre("C78", "IN64", "OUT2048", "IN64"));
    EXPECT_EQ(device.player.trace()[0].setup, (ControlSetup{0x78, 1, 0, 12}));
    // The record names the file by number only: 7 goes in byte 0, bytes 20 and 21 are set, and the
    // rest must stay zero.
    std::vector<std::uint8_t> expected(2048, 0);
    expected[0] = 0x07;
    expected[20] = 0x10;
    expected[21] = 0x01;
    ASSERT_THAT(device.transport.writes, SizeIs(1));
    EXPECT_EQ(device.transport.writes[0], expected);
    ASSERT_THAT(device.player.files(1), SizeIs(1));
    EXPECT_EQ(device.player.files(1)[0].file_no(), 8u);
    EXPECT_EQ(device.player.aborts(), 0u);
}

TEST(DeleteFile, AbortsAfterAnyFailedStepAndReportsThatStep)
{
    struct Case {
        std::string_view name;
        std::function<void(sim::Player&)> arm;
        std::string_view error;
    };
    std::vector<Case> const cases = {
        {"wrong first packet", [](sim::Player& p) { p.wrong_magic(sim::Answer::DeleteStarted, "SRIODATA"); },
         "magic mismatch: expected SRIODELS (context: delete init), got SRIODATA (raw: 5352494f44415441)"},
        {"wrong second packet", [](sim::Player& p) { p.wrong_magic(sim::Answer::DeleteDone, "SRIODELS"); },
         "magic mismatch: expected SRIODELD (context: delete done), got SRIODELS (raw: 5352494f44454c53)"},
        {"request refused four times",
         [](sim::Player& p) {
             // Four refusals are needed because a request is tried four times; after fewer, a
             // later attempt could succeed and the delete would go on.
             p.script_status(0x78, {0, 0, 0, 0});
         },
         "device error: send_command(0x78, 0, 0): status[0]=0x00 (expected 0x01)"},
        {"abort write fails too",
         [](sim::Player& p) {
             p.wrong_magic(sim::Answer::DeleteStarted, "SRIODATA");
             // The wrong first answer stops the delete before its record goes out, so the first
             // bulk write is the abort itself. Its failure must not replace the magic mismatch as
             // the reported error.
             p.inject({.nth = 1, .kind = sim::CallKind::BulkOut});
         },
         "magic mismatch: expected SRIODELS (context: delete init), got SRIODATA (raw: 5352494f44415441)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device;
        device.player.seed(0, {.slot = 1, .file_no = 7});
        c.arm(device.player);
        EXPECT_STREQ(device.failure(delete_file(device.transport, 0, 7)).what(), c.error.data());
        auto const trace = device.player.trace();
        EXPECT_EQ(trace.back().label(), "OUT64");
        EXPECT_EQ(trace.back().magic(), "CRIOABRT");
        EXPECT_THAT(device.player.violations(), IsEmpty());
    }
}

TEST(SendAbort, WritesOneAbortPacketAndNeverFails)
{
    SimDevice device;
    device.run(send_abort(device.transport));
    std::vector<std::uint8_t> expected(64, 0);
    std::copy_n("CRIOABRT", 8, expected.begin());
    EXPECT_THAT(device.transport.writes, ElementsAre(expected));
    EXPECT_EQ(device.player.aborts(), 1u);

    // A failed abort write must not throw out of send_abort, and the count stays at 1 because the
    // player does not count the lost packet.
    device.player.inject({.kind = sim::CallKind::BulkOut});
    device.run(send_abort(device.transport));
    EXPECT_EQ(device.player.aborts(), 1u);
}

}   // namespace
}   // namespace sablo::core
