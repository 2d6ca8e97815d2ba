/*
 * Drives a simulated player call by call, as a host would, and checks both its answers and what it
 * records about the exchange. Control requests open a transfer or ask for a record; the player
 * queues packets, which bulk reads then take in order, so a test has to read one reply to reach
 * the next. write_file runs a whole upload or overwrite for the tests that look at stored results,
 * while others stop midway to provoke a refusal, an abort or a fault.
 */
#include "sablo/sim/player.hpp"

#include <cstring>

#include <gmock/gmock.h>

#include "sablo/core/protocol/packets.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr core::ControlSetup request(std::uint8_t code, std::uint16_t value = 0, std::uint16_t index = 0)
{
    // The last field is the answer length, matching the 12 bytes a scripted status returns below.
    return {code, value, index, 12};
}

std::string magic_of(std::vector<std::uint8_t> const& bytes)
{
    return core::parse_magic(bytes);
}

std::vector<std::uint8_t> header_for(std::string title, std::uint32_t size, std::uint32_t mod_date = 1000)
{
    core::RioFile file;
    file.title = std::move(title);
    file.size = size;
    file.mod_date = mod_date;
    file.type = core::kTypeMpg3;
    return core::serialize_rio_file(file);
}

// The device side of a whole write, as a correct host drives it.
void write_file(Player& player, std::uint8_t request_code, std::uint16_t index,
                std::vector<std::uint8_t> const& content, std::vector<std::uint8_t> const& header,
                core::MemUnit mem_unit = 0)
{
    // The unit travels as the request's value and the file number as its index; uploads of new
    // files pass index 0. A failed ASSERT here leaves only this helper, and the calling test goes
    // on.
    ASSERT_EQ(player.on_control_in(request(request_code, mem_unit, index))[0], 0x01);
    ASSERT_EQ(magic_of(player.on_bulk_in(core::kBulkIn, 64)), "SRIORDY");
    ASSERT_EQ(magic_of(player.on_bulk_in(core::kBulkIn, 64)), "SRIODATA");
    for (std::size_t offset = 0; offset < content.size(); offset += core::kBlockSize) {
        // Blocks go out at full length, so the tail of the last one is zeros; the size in the
        // header tells the player where the content ends.
        std::vector<std::uint8_t> block(core::kBlockSize, 0);
        std::copy_n(content.data() + offset, std::min(core::kBlockSize, content.size() - offset),
                    block.begin());
        // The checksum covers the padded block, not just the content in it, and is sent ahead of
        // the block.
        player.on_bulk_out(core::kBulkOut, core::build_host_packet("CRIODATA", core::block_checksum(block)));
        player.on_bulk_out(core::kBulkOut, block);
        ASSERT_EQ(magic_of(player.on_bulk_in(core::kBulkIn, 64)), "SRIODATA");
    }
    // Announces the header, which follows the content, so the player learns title and size last.
    player.on_bulk_out(core::kBulkOut, core::build_host_packet("CRIOINFO"));
    player.on_bulk_out(core::kBulkOut, header);
    // Takes the reply to the header out of the queue; its text is not checked.
    player.on_bulk_in(core::kBulkIn, 64);
    ASSERT_EQ(player.on_control_in(request(0x60))[0], 0x01);
}

TEST(SimulatedPlayer, StoresAnUploadCutToItsSizeUnderTheNextNumber)
{
    Player player;
    player.seed(0, {.slot = 1, .file_no = 7, .title = "Old", .content = {1, 2, 3}});
    std::vector<std::uint8_t> content(20000, 0xAB);
    write_file(player, 0x6C, 0, content, header_for("New", 20000));

    auto const files = player.files(0);
    ASSERT_THAT(files, SizeIs(2));
    EXPECT_EQ(files[1].slot, 2);
    EXPECT_EQ(files[1].file_no(), 8u);
    EXPECT_EQ(files[1].content, content);
    EXPECT_EQ(core::parse_rio_file(files[1].record).title, "New");
    // Each stored file costs its content plus 2048 bytes for its record.
    EXPECT_EQ(player.used(0), 3 + 2048 + 20000 + 2048);
    EXPECT_THAT(player.violations(), IsEmpty());
}

TEST(SimulatedPlayer, ChecksumMismatchIsRefusedAndNothingIsStored)
{
    Player player;
    ASSERT_EQ(player.on_control_in(request(0x6C))[0], 0x01);
    // The two opening packets have to be read first, or the read after the block would return one
    // of them instead of the player's verdict.
    player.on_bulk_in(core::kBulkIn, 64);
    player.on_bulk_in(core::kBulkIn, 64);
    std::vector<std::uint8_t> block(core::kBlockSize, 1);
    // Flipping the lowest bit gives a checksum that cannot match the block.
    player.on_bulk_out(core::kBulkOut, core::build_host_packet("CRIODATA", core::block_checksum(block) ^ 1));
    player.on_bulk_out(core::kBulkOut, block);
    EXPECT_NE(magic_of(player.on_bulk_in(core::kBulkIn, 64)), "SRIODATA");
    EXPECT_THAT(player.violations(), ElementsAre("write: checksum mismatch at offset 0"));
}

TEST(SimulatedPlayer, AbortDropsTheTransferAndEverythingQueued)
{
    Player player;
    ASSERT_EQ(player.on_control_in(request(0x6C))[0], 0x01);
    EXPECT_EQ(player.pending_in(), 2u);
    player.on_bulk_out(core::kBulkOut, core::build_host_packet("CRIOABRT"));
    EXPECT_EQ(player.pending_in(), 0u);
    EXPECT_EQ(player.aborts(), 1u);
    // A header after the abort belongs to no transfer.
    player.on_bulk_out(core::kBulkOut, header_for("x", 0));
    EXPECT_THAT(player.violations(), SizeIs(1));
    EXPECT_THAT(player.files(0), IsEmpty());
}

TEST(SimulatedPlayer, ReadWithNothingQueuedFailsAtOnce)
{
    Player player;
    EXPECT_THROW(player.on_bulk_in(core::kBulkIn, 64), TransportFault);
    EXPECT_THAT(player.violations(), ElementsAre("IN of 64 bytes with nothing queued"));
    // The failed read is still traced, marked as failed.
    EXPECT_TRUE(player.trace().back().failed);
}

TEST(SimulatedPlayer, FaultsCountCallsFromWhenTheyAreArmed)
{
    Player player;
    // Both faults are armed before the first call and count the same run of calls: the second call
    // throws, and the third, counted after that failure, is answered with 0x02. The fourth is
    // served normally.
    player.inject({.effect = Fault::Effect::TransportError, .nth = 2, .kind = CallKind::ControlIn});
    player.inject({.effect = Fault::Effect::Status, .nth = 3, .status = 0x02});
    EXPECT_EQ(player.on_control_in(request(0x61))[0], 0x01);
    EXPECT_THROW(player.on_control_in(request(0x61)), TransportFault);
    EXPECT_EQ(player.on_control_in(request(0x68))[0], 0x02);
    EXPECT_EQ(player.pending_in(), 0u) << "a refused request is not acted on";
    EXPECT_EQ(player.on_control_in(request(0x68))[0], 0x01);
    EXPECT_THAT(player.trace_labels(), ElementsAre("C61", "C61", "C68", "C68"));
}

TEST(SimulatedPlayer, TraceKeepsTheLatestCallsUpToItsLimit)
{
    Player player;
    player.on_control_in(request(0x65));
    player.on_control_in(request(0x60));
    // With the two calls above this makes kTraceLimit + 1, one more than the trace holds, so just
    // the 0x65 call falls out.
    for (std::size_t i = 1; i < kTraceLimit; ++i)
        player.on_control_in(request(0x61));
    auto const labels = player.trace_labels();
    ASSERT_THAT(labels, SizeIs(kTraceLimit));
    EXPECT_EQ(labels.front(), "C60") << "the oldest call is the one dropped";
    EXPECT_EQ(labels.back(), "C61");
    EXPECT_THAT(player.trace(), SizeIs(kTraceLimit));
}

TEST(SimulatedPlayer, ScriptedStatusesAnswerOneAttemptEach)
{
    Player player;
    // The first attempt is answered with status 2 in a 12-byte reply, the second with no bytes at
    // all. After that the script is used up and the third succeeds.
    player.script_status(0x69, {0x02, std::nullopt});
    EXPECT_EQ(player.on_control_in(request(0x69)),
              (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_THAT(player.on_control_in(request(0x69)), IsEmpty());
    EXPECT_EQ(player.on_control_in(request(0x69))[0], 0x01);
    // One packet, from the accepted attempt; the two scripted ones queued nothing.
    EXPECT_EQ(player.pending_in(), 1u);
}

TEST(SimulatedPlayer, OverwriteTargetsTheLow16BitsAndRefusesUnknownNumbers)
{
    Player player;
    // The request's index has 16 bits, so 0x10005 is addressed as 5, while the stored file keeps
    // its full number.
    player.seed(0, {.slot = 3, .file_no = 0x10005, .title = "Big", .content = {9}});
    EXPECT_EQ(player.on_control_in(request(0x88, 0, 6))[0], 0x00);
    write_file(player, 0x88, 5, {4, 5}, header_for("Rewritten", 2));
    auto const files = player.files(0);
    ASSERT_THAT(files, SizeIs(1));
    EXPECT_EQ(files[0].slot, 3);
    EXPECT_EQ(files[0].file_no(), 0x10005u);
    EXPECT_EQ(files[0].content, (std::vector<std::uint8_t>{4, 5}));
}

TEST(SimulatedPlayer, ModesWhereThePlayerIsNotKnown)
{
    struct Case {
        std::string_view name;
        Modes modes;
        std::uint32_t number;
        std::uint32_t mod_date;
        bool stored;
    };
    // Files 1 and 9 are seeded for every case, so the default gives 9 + 1 = 10, the lowest free
    // number is 2, and the script gives 40.
    Modes reuse;
    reuse.numbers = NumberAllocation::ReuseLowest;
    Modes scripted;
    scripted.numbers = NumberAllocation::Scripted;
    scripted.scripted_numbers = {40};
    Modes stamp;
    stamp.keep_host_mod_date = false;
    Modes lost;
    // The player still answers the whole exchange with success, as write_file asserts; the file
    // just never shows up.
    lost.never_commit_upload = true;
    std::vector<Case> const cases = {
        {"max+1", {}, 10, 1000, true},          {"reuse lowest", reuse, 2, 1000, true},
        {"scripted", scripted, 40, 1000, true}, {"player's clock", stamp, 10, 555, true},
        {"never stored", lost, 0, 0, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Player player;
        player.seed(0, {.slot = 1, .file_no = 1});
        player.seed(0, {.slot = 2, .file_no = 9});
        player.set_modes(c.modes);
        // The clock differs from the header's 1000, so the stored date shows which of the two was
        // kept.
        player.set_clock(555);
        write_file(player, 0x6C, 0, {1}, header_for("n", 1, 1000));
        auto const files = player.files(0);
        ASSERT_THAT(files, SizeIs(c.stored ? 3 : 2));
        // Nothing was added, so there is no files[2] to look at.
        if (!c.stored) continue;
        EXPECT_EQ(files[2].file_no(), c.number);
        EXPECT_EQ(core::parse_rio_file(files[2].record).mod_date, c.mod_date);
    }
}

TEST(SimulatedPlayer, SdFirmwareKeepsTheOldTitleOnOverwrite)
{
    Player player(kDefaultTotal, kDefaultTotal);
    Modes modes;
    // The mode is set per unit; index 1 is the card, which write_file addresses through its last
    // argument.
    modes.overwrite_ignores_title[1] = true;
    player.set_modes(modes);
    player.seed(1, {.slot = 1, .file_no = 4, .title = "Old", .content = {1}});
    write_file(player, 0x88, 4, {2}, header_for("New", 1), 1);
    auto const record = core::parse_rio_file(player.files(1)[0].record);
    EXPECT_EQ(record.title, "Old");
    EXPECT_EQ(player.files(1)[0].content, (std::vector<std::uint8_t>{2}));
}

TEST(SimulatedPlayer, DownloadBlocksFollowTheRecordAndTheExtraRequestGetsNothing)
{
    Player player;
    // One byte past 16384, so the content takes a second block that is mostly padding.
    std::vector<std::uint8_t> content(16385);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7);
    player.seed(0, {.slot = 1, .file_no = 3, .content = content});
    auto const record = player.files(0)[0].record;
    ASSERT_EQ(player.on_control_in(request(0x70))[0], 0x01);
    player.on_bulk_in(core::kBulkIn, 64);
    // The host names the file to download by sending its record back.
    player.on_bulk_out(core::kBulkOut, record);
    EXPECT_EQ(magic_of(player.on_bulk_in(core::kBulkIn, 64)), "SRIODATA");
    std::vector<std::uint8_t> received;
    for (int k = 0; k < 2; ++k) {
        player.on_bulk_out(core::kBulkOut, core::build_host_packet("CRIODATA"));
        EXPECT_EQ(magic_of(player.on_bulk_in(core::kBulkIn, 64)), "SRIODATA");
        auto const block = player.on_bulk_in(core::kBulkIn, core::kBlockSize);
        EXPECT_EQ(block.size(), core::kBlockSize);
        received.insert(received.end(), block.begin(), block.end());
    }
    // Both blocks are out, so a third request queues nothing, and it does not count as a violation
    // either.
    player.on_bulk_out(core::kBulkOut, core::build_host_packet("CRIODATA"));
    EXPECT_EQ(player.pending_in(), 0u);
    // Cuts off the padding of the last block before comparing.
    received.resize(content.size());
    EXPECT_EQ(received, content);
    EXPECT_THAT(player.violations(), IsEmpty());
}

TEST(SimulatedPlayer, StorageRecordReflectsWhatIsStoredAndAnAbsentCard)
{
    Player player(1 << 20, 0);
    player.seed(0, {.slot = 5, .file_no = 2, .content = std::vector<std::uint8_t>(1000)});
    player.on_control_in(request(0x68, 0));
    auto const internal = player.on_bulk_in(core::kBulkIn, 256);
    player.on_control_in(request(0x68, 1));
    auto const card = player.on_bulk_in(core::kBulkIn, 256);
    // Copying the bytes avoids a misaligned read at any offset.
    auto const le32 = [](auto const& b, int at) {
        std::uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    EXPECT_EQ(le32(internal, 16), 1u << 20);
    // 1000 bytes of content plus 2048 for the record; the free space below is the total less this
    // sum.
    EXPECT_EQ(le32(internal, 20), 3048u);
    EXPECT_EQ(le32(internal, 24), (1u << 20) - 3048);
    EXPECT_EQ(le32(card, 16), 0u);
}

}   // namespace
}   // namespace sablo::sim
