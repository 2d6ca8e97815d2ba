/*
 * Downloads files from a simulated player and compares the data, the errors and the full order of
 * wire calls. A download searches the slots for the file number, sends the found record back to
 * start the read, then fetches blocks of 16384 bytes until the record's size is covered, and ends
 * with one more request. Failures before the first block must send an abort, while a transfer the
 * player cuts short must not. The expected sequences are joined from slot reads, kReadStart and
 * block_cycles.
 */
#include "sablo/core/api/download_file.hpp"

#include "sablo/core/protocol/packets.hpp"
#include "sim_device.hpp"

namespace sablo::core {
namespace {

using test::SimDevice;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;

// Each cycle is a 64-byte request, a 64-byte answer and one block, so a 40000-byte file takes
// three cycles, or nine labels.
std::vector<std::string> block_cycles(std::size_t n)
{
    std::vector<std::string> labels;
    for (std::size_t k = 0; k < n; ++k)
        labels.insert(labels.end(), {"OUT64", "IN64", "IN16384"});
    return labels;
}

// The read request and its answer, then the file's record and the answer to that; only the second
// answer can end the download.
std::vector<std::string> const kReadStart = {"C70", "IN64", "OUT2048", "IN64"};

struct Downloading : ::testing::Test {
    Downloading()
    {
        device.player.seed(0, {.slot = 1, .file_no = 2, .content = test::pattern(100, 9)});
        device.player.seed(0, {.slot = 2, .file_no = 3, .title = "Song", .content = content});
    }
    std::vector<std::uint8_t> const content = test::pattern(40000);
    SimDevice device;
};

TEST_F(Downloading, ReadsEveryBlockThenSendsOneMoreRequest)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
    auto const file =
        device.run(download_file(device.transport, 0, 3, [&](std::uint32_t done, std::uint32_t total) {
            progress.emplace_back(done, total);
        }));

    EXPECT_EQ(file.data, content);
    EXPECT_EQ(file.raw_record, device.player.files(0)[1].record);
    EXPECT_EQ(file.record.title, "Song");
    EXPECT_EQ(file.record.size, 40000u);
    // Progress counts file bytes, not received ones: the third block adds only 40000 - 32768 =
    // 7232, although it arrives as 16384 bytes.
    EXPECT_THAT(progress, ElementsAre(Pair(16384, 40000), Pair(32768, 40000), Pair(40000, 40000)));
    EXPECT_THAT(
        device.labels(),
        ElementsAreArray(test::concat({test::slot_reads(3), kReadStart, block_cycles(3), {"OUT64"}})));
    // Slots 0 to 2 take two calls each, so the read request is at index 6.
    EXPECT_EQ(device.player.trace()[6].setup, (ControlSetup{0x70, 0, 0, 12}));
    // Every block request is "CRIODATA" and 56 zero bytes; the record goes back exactly as read.
    EXPECT_EQ(device.transport.writes[0], file.raw_record);
    // The first write is the 2048-byte record; the four after it are three block requests and the
    // closing one.
    std::vector<std::vector<std::uint8_t>> const requests(device.transport.writes.begin() + 1,
                                                          device.transport.writes.end());
    EXPECT_THAT(requests, ElementsAre(build_host_packet("CRIODATA"), build_host_packet("CRIODATA"),
                                      build_host_packet("CRIODATA"), build_host_packet("CRIODATA")));
    EXPECT_EQ(device.player.aborts(), 0u);
    EXPECT_THAT(device.player.violations(), IsEmpty());
}

TEST_F(Downloading, AnEmptyFileHasNoBlockCyclesButTheClosingRequest)
{
    device.player.seed(0, {.slot = 3, .file_no = 4});
    auto const file = device.run(download_file(device.transport, 0, 4));
    EXPECT_THAT(file.data, IsEmpty());
    EXPECT_THAT(device.labels(),
                ElementsAreArray(test::concat({test::slot_reads(4), kReadStart, {"OUT64"}})));
}

TEST_F(Downloading, IgnoresWhatThePlayerAnswersToTheReadRequest)
{
    // The same packet in answer to the record means that the file is missing, as
    // AMissingFileFailsAndAborts shows; here it must change nothing.
    device.player.wrong_magic(sim::Answer::ReadAccepted, "SRIONOFL");
    EXPECT_EQ(device.run(download_file(device.transport, 0, 3)).data, content);
}

// A truncated song must never pass for the whole song: it would be saved, played or written
// back over the original by a rename.
TEST_F(Downloading, FailsWhenThePlayerEndsBeforeTheSizeWithoutAnAbort)
{
    struct Case {
        std::string_view name;
        sim::Modes modes;
        std::string_view error;
        std::vector<std::string> cycles;
    };
    sim::Modes early;
    // One full block arrives, then the second request is answered by SRIODONE. No block follows
    // that answer and no closing request is sent, so the cycle stops after its IN64.
    early.early_done_after = 1;
    sim::Modes short_blocks;
    // The number of cycles comes from the record's size, not from the bytes received: three blocks
    // of 1000 give 3000 bytes, and the download closes normally instead of asking for more.
    short_blocks.short_block = 1000;
    std::vector<Case> const cases = {
        {"SRIODONE in the second cycle", early,
         "device error: download_file: file 3 on memUnit 0 ended after 16384 of 40000 bytes",
         test::concat({block_cycles(1), {"OUT64", "IN64"}})},
        {"1000-byte blocks", short_blocks,
         "device error: download_file: file 3 on memUnit 0 ended after 3000 of 40000 bytes",
         test::concat({block_cycles(3), {"OUT64"}})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case keeps the modes and the trace of one case out of the next.
        SimDevice fresh;
        fresh.player.seed(0, {.slot = 1, .file_no = 3, .content = content});
        fresh.player.set_modes(c.modes);
        EXPECT_STREQ(fresh.failure(download_file(fresh.transport, 0, 3)).what(), c.error.data());
        EXPECT_THAT(fresh.labels(),
                    ElementsAreArray(test::concat({test::slot_reads(2), kReadStart, c.cycles})));
        EXPECT_EQ(fresh.player.aborts(), 0u);
    }
}

TEST_F(Downloading, AMissingFileFailsAndAborts)
{
    EXPECT_STREQ(
        device.failure(download_file(device.transport, 0, 7)).what(),
        "device error: download_file: file 7 not found on memUnit 0 (slot iteration hit empty slot)");
    // The last label is the abort, checked by its magic below. Before it, the search reads slots 0
    // to 202, which is 200 empty slots past the last seeded one, and then the unit's storage
    // figures.
    auto const labels = device.labels();
    EXPECT_THAT(std::vector(labels.begin(), labels.end() - 1),
                ElementsAreArray(test::concat({test::slot_reads(203), {"C68", "IN256"}})));
    EXPECT_EQ(device.player.trace().back().magic(), "CRIOABRT");

    device.player.clear_trace();
    // This time the slot search finds the file, and the player denies having it only once the
    // record is sent, so the abort follows kReadStart directly.
    device.player.wrong_magic(sim::Answer::ReadRecord, "SRIONOFL");
    EXPECT_STREQ(device.failure(download_file(device.transport, 0, 3)).what(),
                 "device error: download_file: file 3 not found on memUnit 0 (SRIONOFL)");
    EXPECT_THAT(device.labels(),
                ElementsAreArray(test::concat({test::slot_reads(3), kReadStart, {"OUT64"}})));
    EXPECT_EQ(device.player.trace().back().magic(), "CRIOABRT");
}

// A damaged record claiming nearly 4 GiB had that much memory reserved before a block came.
TEST(DownloadSize, ARecordClaimingMoreThanTheUnitHoldsIsRefusedBeforeTheRead)
{
    SimDevice device;   // 128 MiB on the internal unit
    // The explicit size overrides the 100 bytes of content in the record: 0xFFFFFF00 is the
    // 4294967040 of the error text.
    device.player.seed(0, {.slot = 1, .file_no = 3, .content = test::pattern(100), .size = 0xFFFFFF00});
    EXPECT_STREQ(
        device.failure(download_file(device.transport, 0, 3)).what(),
        "device error: download_file: file 3 on memUnit 0 claims 4294967040 bytes, more than the unit "
        "holds (134217728 bytes)");
    // No C70 may appear: the size is compared with the storage figures before the read begins, yet
    // an abort is still sent.
    auto const labels = device.labels();
    EXPECT_THAT(std::vector(labels.begin(), labels.end() - 1),
                ElementsAreArray(test::concat({test::slot_reads(2), {"C68", "IN256"}})));
    EXPECT_EQ(device.player.trace().back().magic(), "CRIOABRT");

    // a song that big for real is read once the unit could hold it
    auto const content = test::pattern(17u << 20);
    device.player.seed(0, {.slot = 2, .file_no = 4, .content = content});
    device.player.clear_trace();
    EXPECT_EQ(device.run(download_file(device.transport, 0, 4)).data, content);
    // Three slot reads make six labels, and the next three show the storage check coming before
    // C70. The 40000-byte downloads above skip that check, so it depends on the claimed size.
    auto const read = device.labels();
    EXPECT_THAT(std::vector(read.begin(), read.begin() + 9),
                ElementsAreArray(test::concat({test::slot_reads(3), {"C68", "IN256", "C70"}})));
}

TEST_F(Downloading, AnySizeBeyondTheRecordIsCutOff)
{
    // The player pads the last block to 16384 bytes; only the record's size is the file.
    auto const file = device.run(download_file(device.transport, 0, 2));
    // One block of 16384 bytes arrives and the 16284 bytes after the first 100 are dropped.
    EXPECT_EQ(file.data, test::pattern(100, 9));
}

}   // namespace
}   // namespace sablo::core
