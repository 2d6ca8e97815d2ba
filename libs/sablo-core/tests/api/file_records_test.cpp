/*
 * Checks the slot scans against a simulated player: listing a unit, searching it for a file
 * number, reading a whole unit, and reading a single slot. The tests fill slots of a SimDevice,
 * run the call over its transport, and compare the result and often the requests the player
 * traced. The scans stop by the same rule: after 200 empty slots in a row they ask for the unit's
 * storage figures, and read on if the records found do not account for them. The trace grows from
 * call to call, so a count meant for one call must be taken before the next one or follow
 * clear_trace.
 */
#include "sablo/core/api/file_records.hpp"

#include <algorithm>
#include <ostream>

#include "sablo/core/api/unit_slots.hpp"

#include "sim_device.hpp"

namespace sablo::core {
namespace {

using test::SimDevice;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::Optional;
using ::testing::SizeIs;

// Order and repeats are kept, so comparing the result with ElementsAreArray also checks the
// sequence and that no record is listed twice.
std::vector<std::uint32_t> numbers(std::vector<RioFile> const& records)
{
    std::vector<std::uint32_t> out;
    out.reserve(records.size());
    for (auto const& r : records)
        out.push_back(r.file_no);
    return out;
}

// A song in each of `slots` of unit 0, numbered slot + 100.
void seed_slots(sim::Player& player, std::vector<std::uint16_t> const& slots)
{
    for (auto slot : slots)
        player.seed(0, {.slot = slot, .file_no = slot + 100u});
}

std::uint16_t last_slot_read(sim::Player const& player)
{
    auto const trace = player.trace();
    // Walks the trace backwards, so the first slot read met is the latest one. The slot travels in
    // the index field of the setup.
    for (auto it = trace.rbegin(); it != trace.rend(); ++it)
        if (it->label() == "C69") return it->setup.index;
    // No slot read in the trace: a value above the slots used here, so it cannot pass for a real
    // one.
    return 0xFFFF;
}

// What a scan cost on the wire: slot reads, storage requests, and the highest slot it read.
struct ScanCost {
    std::size_t slot_reads = 0;
    std::size_t storage_requests = 0;
    std::uint16_t highest_slot = 0;
    // Lets a test compare the three figures in one EXPECT_EQ; the operator below makes a mismatch
    // readable in the failure message.
    friend bool operator==(ScanCost const&, ScanCost const&) = default;
    friend std::ostream& operator<<(std::ostream& out, ScanCost const& c)
    {
        return out << "{" << c.slot_reads << " slot reads, " << c.storage_requests << " storage, up to slot "
                   << c.highest_slot << "}";
    }
};

ScanCost cost_of(sim::Player const& player)
{
    ScanCost cost;
    for (auto const& entry : player.trace()) {
        auto const label = entry.label();
        if (label == "C69") {
            ++cost.slot_reads;
            // The maximum, not the latest slot: with songs in slots 0 and 7 the listing reads 1 to
            // 207 and then slot 0, so the latest read would give 0 instead of 207.
            cost.highest_slot = std::max(cost.highest_slot, entry.setup.index);
        }
        if (label == "C68") ++cost.storage_requests;
    }
    return cost;
}

std::vector<std::uint16_t> slot_range(std::uint16_t first, std::uint16_t last)
{
    std::vector<std::uint16_t> slots;
    // Both ends are included. The counter is 16 bits wide, so last must stay below 65535 for the
    // loop to end.
    for (auto slot = first; slot <= last; ++slot)
        slots.push_back(slot);
    return slots;
}

// The numbers of the songs seeded by seed_slots that a listing shows: slot 0 is never listed.
std::vector<std::uint32_t> listed_numbers(std::vector<std::uint16_t> const& slots)
{
    std::vector<std::uint32_t> listed;
    for (auto slot : slots)
        if (slot != 0) listed.push_back(slot + 100u);
    return listed;
}

// Occupied slots behind runs of empty ones, as deletes leave them on a player that does not move
// later files down.
struct Layout {
    std::string_view name;
    // Kept in ascending order: the tests take back() as the highest occupied slot and compare
    // results in slot order.
    std::vector<std::uint16_t> slots;   // occupied; file number = slot + 100
};

// Each layout puts at least 200 empty slots in front of a song: counted from slot 1 these runs are
// 248, 220, 249 and 2999 long. A scan that stopped at the first such run would miss what lies
// behind it.
std::vector<Layout> hidden_layouts()
{
    return {
        {"gap of 200", {1, 250}},
        {"300 songs, the first 220 deleted", slot_range(221, 300)},
        {"a song in slot 0 and one behind 249 empty slots", {0, 250}},
        {"the last slot alone", {3000}},
    };
}

TEST(ListFiles, StopsAfter200EmptySlotsOnceTheUnitsFiguresAreAccountedFor)
{
    struct Case {
        std::string_view name;
        std::vector<std::uint16_t> slots;   // occupied; file number = slot + 100
        // Worked out from the slots: {1, 201, 250} never has 200 empty slots in a row before 250,
        // so the listing ends at 250 + 200 = 450 after 450 reads. With {1, 250} the run is full at
        // slot 201, the one song does not account for the figures, slot 0 is read as well, and the
        // scan goes on to 450: 451 reads. The storage request is not repeated at the second run.
        ScanCost cost;
    };
    // One storage request when a run of 200 empty slots is reached; slot 0, which a listing does
    // not show, is read only when the records listed do not account for the figures.
    std::vector<Case> const cases = {
        {"five in a row", {1, 2, 3, 4, 5}, {205, 1, 205}},
        {"gap of 199", {1, 201, 250}, {450, 1, 450}},
        {"slot 0 is never listed", {0, 7}, {208, 1, 207}},
        {"empty unit", {}, {200, 1, 200}},
        {"gap of 200", {1, 250}, {451, 1, 450}},
        {"300 songs, the first 220 deleted", slot_range(221, 300), {501, 1, 500}},
        {"a song in slot 0 and one behind 249 empty slots", {0, 250}, {451, 1, 450}},
        {"the last slot alone", {3000}, {3001, 1, 3000}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, since cost_of counts the whole trace.
        SimDevice device;
        seed_slots(device.player, c.slots);
        auto const records = device.run(list_files(device.transport, 0));
        EXPECT_THAT(numbers(records), ElementsAreArray(listed_numbers(c.slots)));
        EXPECT_EQ(cost_of(device.player), c.cost);
    }
}

TEST(SlotScans, FindEveryRecordWhenTheUsedFigureIsRoundedUp)
{
    for (auto const& layout : hidden_layouts()) {
        SCOPED_TRACE(layout.name);
        SimDevice device;
        auto modes = device.player.modes();
        // Makes the player report more used space than the records add up to, so the shortcut of
        // stopping at a run of empty slots cannot apply.
        modes.used_rounded_to = 32 * 1024;
        device.player.set_modes(modes);
        seed_slots(device.player, layout.slots);

        auto const records = device.run(list_files(device.transport, 0));
        EXPECT_THAT(numbers(records), ElementsAreArray(listed_numbers(layout.slots)));
        // The records never account for a figure rounded up: the listing reads to the last slot.
        EXPECT_EQ(cost_of(device.player).highest_slot, kSlotScanLength);

        auto const last = layout.slots.back() + 100u;
        EXPECT_TRUE(device.run(find_slot_buffer_by_file_no(device.transport, 0, last)));
        auto const unit = device.run(read_unit_slots(device.transport, 0));
        // Slots are indexed by number, so a result that is too short must end the test before the
        // next line reads past its end.
        ASSERT_GT(unit.slots.size(), layout.slots.back());
        EXPECT_THAT(unit.slots[layout.slots.back()], Optional(Field(&RioFile::file_no, last)));
    }
}

TEST(SlotScans, TheSearchByNumberAndTheReadOfAUnitReachARecordBehind200EmptySlots)
{
    for (auto const& layout : hidden_layouts()) {
        SCOPED_TRACE(layout.name);
        SimDevice device;
        seed_slots(device.player, layout.slots);
        for (auto const slot : layout.slots) {
            auto const raw = device.run(find_slot_buffer_by_file_no(device.transport, 0, slot + 100u));
            EXPECT_THAT(raw, Optional(device.player.find(0, slot + 100u)->record)) << "slot " << slot;
        }
        // Drops the requests of the searches above, so the storage count below belongs to the read
        // of the unit alone.
        device.player.clear_trace();
        auto const unit = device.run(read_unit_slots(device.transport, 0));
        std::vector<std::uint16_t> occupied;
        for (std::size_t slot = 0; slot < unit.slots.size(); ++slot)
            if (unit.slots[slot]) occupied.push_back(static_cast<std::uint16_t>(slot));
        // Compared with the layout itself, not with listed_numbers: unlike a listing, the read of
        // a unit includes slot 0.
        EXPECT_THAT(occupied, ElementsAreArray(layout.slots));
        EXPECT_EQ(cost_of(device.player).storage_requests, 1u);
    }
}

TEST(ListFiles, ReadsEveryOneOf3000OccupiedSlots)
{
    SimDevice device;
    for (std::uint16_t slot = 1; slot <= 3000; ++slot)
        device.player.seed(0, {.slot = slot, .file_no = slot});
    auto const records = device.run(list_files(device.transport, 0));
    ASSERT_THAT(records, SizeIs(3000));
    EXPECT_EQ(records.back().file_no, 3000u);
    // Two calls for each of the 3000 slots. That leaves no room for a storage request or a read of
    // slot 0, as no run of empty slots occurs.
    EXPECT_THAT(device.labels(), SizeIs(6000));

    // The search by number reaches the last slot the listing read.
    device.player.clear_trace();
    auto const last = device.run(find_slot_buffer_by_file_no(device.transport, 0, 3000));
    EXPECT_THAT(last, Optional(device.player.files(0).back().record));
    EXPECT_EQ(last_slot_read(device.player), 3000);
}

TEST(FindSlotBufferByFileNo, FindsEverySongTheListingLists)
{
    std::vector<std::uint16_t> every_199th;   // gaps of 198 empty slots up to the last slot
    // Gives 199, 398 and so on up to 2985; the next step, 3184, ends the loop and slot 3000 is
    // added by hand.
    for (std::uint16_t slot = 199; slot < 3000; slot = static_cast<std::uint16_t>(slot + 199))
        every_199th.push_back(slot);
    every_199th.push_back(3000);
    struct Case {
        std::string_view name;
        std::vector<std::uint16_t> slots;   // occupied; file number = slot + 100
    };
    // The search starts at slot 0 and the listing at slot 1, so their runs differ by one. With
    // only slot 200 occupied, the listing passes 199 empty slots but the search passes 200, and it
    // must still find the song.
    std::vector<Case> const cases = {
        {"the last slot, reached through gaps", every_199th},
        {"after 199 empty slots and an empty slot 0", {200}},
        {"after 199 empty slots and a song in slot 0", {0, 200}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device;
        seed_slots(device.player, c.slots);
        auto const listed = device.run(list_files(device.transport, 0));
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.back().file_no, c.slots.back() + 100u) << "the listing reaches the last song";
        for (auto const& record : listed) {
            auto const raw = device.run(find_slot_buffer_by_file_no(device.transport, 0, record.file_no));
            if (!raw) {
                ADD_FAILURE() << "file " << record.file_no << " is listed but not found";
                // Moves on to the next record, so that an empty result is not dereferenced and the
                // remaining files are still checked.
                continue;
            }
            EXPECT_EQ(parse_rio_file(*raw).file_no, record.file_no);
        }
    }
}

TEST(ListFiles, AFailedSlotReadFailsTheWholeListing)
{
    SimDevice device;
    for (std::uint16_t slot = 1; slot <= 50; ++slot)
        device.player.seed(0, {.slot = slot, .file_no = slot});
    // Slots 1 to 50 are occupied and read in order, so the 40th control request is for slot 40.
    // The faults at 41 to 43 catch repeats of that request; otherwise a retry could succeed and
    // the listing would go on.
    for (std::size_t attempt = 0; attempt < 4; ++attempt)
        device.player.inject(
            {.effect = sim::Fault::Effect::Status, .nth = 40 + attempt, .kind = sim::CallKind::ControlIn});
    EXPECT_STREQ(device.failure(list_files(device.transport, 0)).what(),
                 "device error: send_command(0x69, 0, 40): status[0]=0x00 (expected 0x01)");
    EXPECT_EQ(last_slot_read(device.player), 40);
}

TEST(ReadFileRecord, ParsesOneSlotAndReportsAnEmptyOne)
{
    // The second total gives unit 1 its storage; the other tests here use only unit 0.
    SimDevice device(sim::kDefaultTotal, sim::kDefaultTotal);
    device.player.seed(1, {.slot = 9, .file_no = 33, .title = "Song", .content = {1, 2, 3}});
    auto const record = device.run(read_file_record(device.transport, 1, 9));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->file_no, 33u);
    EXPECT_EQ(record->title, "Song");
    EXPECT_EQ(record->size, 3u);
    EXPECT_EQ(device.run(read_file_record(device.transport, 1, 10)), std::nullopt);
    // The first request already names unit 1 and slot 9: a single record is read directly, without
    // a scan.
    EXPECT_EQ(device.player.trace()[0].setup, (ControlSetup{0x69, 1, 9, 12}));
}

TEST(FindSlotBufferByFileNo, ReturnsTheRawRecordAsReadIncludingSlot0)
{
    SimDevice device;
    device.player.seed(0, {.slot = 0, .file_no = 5, .title = "Zero"});
    device.player.seed(0, {.slot = 3, .file_no = 6, .title = "Three"});
    auto const raw = device.run(find_slot_buffer_by_file_no(device.transport, 0, 5));
    EXPECT_THAT(raw, Optional(device.player.files(0)[0].record));
    // One slot read is enough because the search begins at slot 0 and stops at the match.
    EXPECT_THAT(device.labels(), ElementsAreArray(test::slot_reads(1)));

    device.player.clear_trace();
    EXPECT_EQ(device.run(find_slot_buffer_by_file_no(device.transport, 0, 7)), std::nullopt);
    // Slots 4 to 203 make the run of 200 empty ones. The two songs, slot 0 included, account for
    // the figures, so the search ends there.
    EXPECT_EQ(last_slot_read(device.player), 203);
}

TEST(SlotReads, AShortRecordIsAParseError)
{
    SimDevice device;
    device.player.seed(0, {.slot = 1, .file_no = 5});
    device.player.inject(
        {.effect = sim::Fault::Effect::Truncate, .kind = sim::CallKind::BulkIn, .length = 1024});
    EXPECT_STREQ(device.failure(find_slot_buffer_by_file_no(device.transport, 0, 5)).what(),
                 "parse error: find_slot_buffer_by_file_no: RIO_FILEI returned 1024 bytes, need 2048");
    device.player.inject(
        {.effect = sim::Fault::Effect::Truncate, .kind = sim::CallKind::BulkIn, .length = 1024});
    // The same short buffer is reported from another place: the search names itself in its error,
    // while the single read passes on the one from parse_rio_file.
    EXPECT_STREQ(device.failure(read_file_record(device.transport, 0, 1)).what(),
                 "parse error: parse_rio_file: buffer too short (got 1024, need 2048)");
    EXPECT_THAT(device.player.violations(), IsEmpty());
}

}   // namespace
}   // namespace sablo::core
