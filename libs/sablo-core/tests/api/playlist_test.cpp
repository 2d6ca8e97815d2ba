/*
 * Drives playlist creation, appending, listing and encoding repair against a simulated player,
 * then checks the stored bytes, the error kinds and texts, and the log lines. Tests seed files
 * straight into the player, run an operation over its transport, and look at the player itself for
 * the outcome. The expected sizes rest on a 12-byte header plus 6 bytes per entry, and a write
 * also needs 2048 bytes of free room beyond that. An internal song is entered under its number
 * plus 0x4000, an SD song under its plain number. Tests that inject a fault first do a clean run,
 * because the position of the call to break is taken from its trace.
 */
#include "sablo/core/api/playlist.hpp"

#include <gmock/gmock.h>

#include "player_fixture.hpp"
#include "sablo/core/api/send_command.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/test/has_kind.hpp"
#include "sablo/test/run.hpp"

namespace sablo::test::rewrite {
namespace {

using core::ErrorKind;
using core::PlaylistEntry;
using core::SabloError;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Property;
using ::testing::Throws;

// Takes a callable, not a value: the exception must be a SabloError, and both its kind and its
// text must match. Checking the kind as well keeps a similar message raised under another category
// from passing.
auto ThrowsSablo(ErrorKind kind, auto text_matcher)
{
    return Throws<SabloError>(AllOf(HasKind(kind), Property(&SabloError::what, text_matcher)));
}

// Looks only at control-in calls, by request code, over all the trace holds. A test that reuses a
// player must therefore account for calls made before the operation it checks.
bool sent_request(sim::Player const& player, std::uint8_t request)
{
    // Held in one local so that begin and end belong to the same sequence, whatever trace()
    // returns.
    auto const trace = player.trace();
    return std::any_of(trace.begin(), trace.end(), [&](auto const& e) {
        return e.kind == sim::CallKind::ControlIn && e.setup.request == request;
    });
}

using CreatePlaylist = PlayerTest;

// The seeded song 4 makes 5 the expected new number. The 70-byte name is cut to 64 bytes in the
// record's name and title, while the returned NewPlaylist still carries all 70.
TEST_F(CreatePlaylist, StoresAnEmptyPlaylistUnderItsNewNumberAndKeepsTheWholeName)
{
    player.seed(kInternal, song(1, 4, "Song"));
    std::string const name(70, 'p');

    auto const created = run(core::create_playlist(*transport, name, kInternal, fixed_clock(kNow)));

    EXPECT_EQ(created, (core::NewPlaylist{5, 12, name, name}));
    auto const stored = player.find(kInternal, 5);
    ASSERT_TRUE(stored);
    // An empty playlist is the header alone: the six letters FIDLST, then 1 and five zeros, 12
    // bytes in all.
    EXPECT_THAT(stored->content, ElementsAre(0x46, 0x49, 0x44, 0x4C, 0x53, 0x54, 1, 0, 0, 0, 0, 0));
    auto const rec = record_of(*stored);
    EXPECT_EQ(rec.name, name.substr(0, 64));
    EXPECT_EQ(rec.title, name.substr(0, 64));
    EXPECT_EQ(rec.type, core::kTypePls);
    EXPECT_EQ(rec.size, 12u);
    EXPECT_EQ(rec.mod_date, kNow);
    EXPECT_EQ(rec.bits, core::kBitsHostWritten);
}

// The limit is the 12 bytes of an empty playlist plus 2048, so a total of 2060 passes and 2059
// fails. A unit with a total of 0 plays the missing SD card and gets its own message.
TEST_F(CreatePlaylist, NeedsTheUnitAndRoomForTwentySixtyBytesBeforeWriting)
{
    struct Case {
        std::string_view name;
        core::MemUnit mem_unit;
        std::uint32_t total;
        std::string_view error;   // empty: created
    };
    std::vector<Case> const cases = {
        {"exactly enough", kInternal, 2060, ""},
        {"one byte short", kInternal, 2059, "device error: 存储空间不足：需要 2060 字节"},
        {"no SD card", kSdCard, 0, "device error: 内存单元 1 不存在（SD 卡未插入？）"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player per case keeps the file list and the trace free of the previous case.
        sim::Player fresh;
        fresh.set_total(c.mem_unit, c.total);
        auto const link = sim::make_transport(fresh);
        // Wrapped in a lambda because the Throws matcher has to make the call itself; the success
        // branch calls it directly.
        auto const create = [&] {
            return run(core::create_playlist(*link, "Mix", c.mem_unit, fixed_clock(kNow)));
        };
        if (c.error.empty()) {
            EXPECT_EQ(create().file_no, 1u);
            EXPECT_EQ(fresh.files(c.mem_unit).size(), 1u);
        } else {
            EXPECT_THAT(create, ThrowsSablo(ErrorKind::Device, HasSubstr(std::string(c.error))));
            EXPECT_THAT(fresh.files(c.mem_unit), IsEmpty());
            // Two transfers and no more show that the refusal comes before any upload has begun.
            EXPECT_THAT(fresh.trace_labels(), ElementsAre("C68", "IN256"));   // the storage query alone
        }
    }
}

// With every slot taken by an empty playlist, a new one is stored nowhere; answering one of the
// others' numbers would send the next song added to a playlist the user never chose.
TEST_F(CreatePlaylist, OnAFullUnitFailsInsteadOfAnsweringAnExistingPlaylist)
{
    // Slot and file number run together from 1 to 3000, so every number in use belongs to a known
    // playlist and the unit has no slot left.
    for (std::uint16_t slot = 1; slot <= 3000; ++slot)
        player.seed(kInternal, playlist(slot, slot, {}));
    EXPECT_THAT([&] { run(core::create_playlist(*transport, "Mix", kInternal, fixed_clock(kNow))); },
                ThrowsSablo(ErrorKind::Device, HasSubstr("上传后未找到文件：memUnit=0 已扫描 3000 个文件")));
    // The count shows that the failed creation neither added a file nor pushed out an existing
    // one.
    EXPECT_EQ(player.files(kInternal).size(), 3000u);
}

using AddToPlaylist = PlayerTest;

// Two values are checked independently. The number depends on the song's unit: 5 becomes 0x4005
// for internal and stays 5 for SD. The last flag byte is 1 when the song's unit differs from the
// playlist's. Unit 2 shows both at once: it is numbered like internal, yet flagged as other
// because 2 is not 0.
TEST_F(AddToPlaylist, WritesTheEntryForTheSongsUnit)
{
    struct Case {
        std::string_view name;
        core::MemUnit song_mem_unit;
        core::MemUnit playlist_mem_unit;
        PlaylistEntry entry;
    };
    std::vector<Case> const cases = {
        {"internal song, internal playlist", kInternal, kInternal, {0x4005, kSameUnit}},
        {"SD song, internal playlist", kSdCard, kInternal, {5, kOtherUnit}},
        {"internal song, SD playlist", kInternal, kSdCard, {0x4005, kOtherUnit}},
        {"SD song, SD playlist", kSdCard, kSdCard, {5, kSameUnit}},
        {"unit 2 counts as internal", 2, kInternal, {0x4005, kOtherUnit}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Player fresh(sim::kDefaultTotal, sim::kDefaultTotal);
        // Only the playlist is seeded, not song 5: appending writes the entry without needing the
        // song to be on the player.
        fresh.seed(c.playlist_mem_unit, playlist(3, 40, {}));
        auto const link = sim::make_transport(fresh);

        run(core::add_to_playlist(*link, 5, c.song_mem_unit, 40, c.playlist_mem_unit, fixed_clock(kNow)));

        auto const stored = fresh.find(c.playlist_mem_unit, 40);
        ASSERT_TRUE(stored);
        // The rewritten playlist must stay in slot 3, and its size grows from 12 to 12 + 6 = 18.
        EXPECT_EQ(stored->slot, 3);
        EXPECT_THAT(core::parse_fidl(stored->content), ElementsAre(c.entry));
        EXPECT_EQ(record_of(*stored).size, 18u);
    }
}

// Appends twice because the second append starts from the record the first one wrote, not from the
// seeded GBK one. A title converted twice or a flag brought back would show only then.
TEST_F(AddToPlaylist, AppendsAtTheEndAndRewritesTheRecordInUtf8WithBit0Cleared)
{
    auto seeded = playlist(2, 40, {});
    seeded.title_raw = std::vector<std::uint8_t>{0xD6, 0xD0, 0xCE, 0xC4};   // 中文 in GBK
    seeded.bits = 0x111;
    player.seed(kInternal, seeded);

    run(core::add_to_playlist(*transport, 5, kInternal, 40, kInternal, fixed_clock(kNow)));
    auto stored = player.find(kInternal, 40);
    ASSERT_TRUE(stored);
    // Against the empty form, byte 9 has gone from 0 to 1 for the one entry. The entry follows as
    // three number bytes, low byte first (05 40 00 is 0x4005), and three flag bytes.
    EXPECT_THAT(stored->content, ElementsAre(0x46, 0x49, 0x44, 0x4C, 0x53, 0x54, 1, 0, 0, 1, 0, 0,   //
                                             0x05, 0x40, 0, 0, 0, 0));
    // Adding the same song again is not refused or merged: both entries stay, giving 12 + 2 * 6 =
    // 24 bytes. The clock nine seconds on proves that the date comes from the latest write.
    run(core::add_to_playlist(*transport, 5, kInternal, 40, kInternal, fixed_clock(kNow + 9)));

    stored = player.find(kInternal, 40);
    ASSERT_TRUE(stored);
    PlaylistEntry const twice{0x4005, kSameUnit};
    EXPECT_THAT(core::parse_fidl(stored->content), ElementsAre(twice, twice));
    auto const rec = record_of(*stored);
    EXPECT_EQ(rec.size, 24u);
    EXPECT_EQ(rec.bits, core::kBitsHostWritten);
    EXPECT_EQ(rec.mod_date, kNow + 9);
    EXPECT_EQ(rec.type, core::kTypePls);
    // Compares the raw title field at offset 256, since a parsed title does not show how it is
    // stored. The two characters take three UTF-8 bytes each, and the seventh byte is the
    // terminating zero.
    EXPECT_THAT(std::span(stored->record).subspan(256, 7),
                ElementsAre(0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 0));
}

// Covers three points of refusal: the file is a song, the file is absent, and the room is short.
// In each case the file list must equal the snapshot and no overwrite request may have been sent.
TEST_F(AddToPlaylist, RefusalsLeaveEveryFileAsItWas)
{
    struct Case {
        std::string_view name;
        std::uint32_t playlist_no;
        std::uint32_t spare;   // free bytes beyond what the seeded files use
        ErrorKind kind;
        std::string_view error;
    };
    // Ten entries are 72 bytes; the eleventh makes 78, and the player wants 78 + 2048 free.
    std::vector<Case> const cases = {
        {"a song given as the playlist", 7, sim::kDefaultTotal, ErrorKind::Other,
         "内置存储上编号 7 的文件不是歌单"},
        {"no such playlist", 99, sim::kDefaultTotal, ErrorKind::Device,
         "device error: download_file: file 99 not found on memUnit 0 (slot iteration hit empty slot)"},
        {"one byte short of room", 40, 2125, ErrorKind::Device, "device error: 存储空间不足：需要 2126 字节"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Player fresh;
        fresh.seed(kInternal, song(1, 7, "Song"));
        fresh.seed(kInternal, playlist(2, 40, std::vector<PlaylistEntry>(10, {0x4007, kSameUnit})));
        // The total is set from what the seeded files use, so spare is exactly the free room. For
        // the rows with spare at the default total the sum would exceed that total, and min holds
        // it there.
        fresh.set_total(kInternal,
                        std::min<std::uint64_t>(sim::kDefaultTotal, fresh.used(kInternal) + c.spare));
        auto const before = fresh.files(kInternal);
        auto const link = sim::make_transport(fresh);

        EXPECT_THAT([&] { run(core::add_to_playlist(*link, 7, kInternal, c.playlist_no, kInternal)); },
                    ThrowsSablo(c.kind, HasSubstr(std::string(c.error))));
        EXPECT_EQ(fresh.files(kInternal), before);
        EXPECT_FALSE(sent_request(fresh, core::kOpRioOvwrt));
    }
}

TEST_F(AddToPlaylist, SucceedsWithExactlyTheRoomOfANewCopy)
{
    player.seed(kInternal, playlist(2, 40, std::vector<PlaylistEntry>(10, {0x4007, kSameUnit})));
    // 2126 is 78 + 2048, one byte more than the refused case above. The room is counted for a
    // whole new copy of 78 bytes, not just for the 6 bytes added.
    player.set_total(kInternal, player.used(kInternal) + 2126);

    run(core::add_to_playlist(*transport, 8, kInternal, 40, kInternal));

    EXPECT_EQ(record(kInternal, 40).size, 78u);
}

// The songs both units hold for the listing tests: number 5 exists on both.
class ListPlaylistSongs : public PlayerTest {
protected:
    // The two bit rates are chosen for their conversion: 0x4000 must be listed as 128, and 0x7F,
    // too small for one whole unit, as 0. On the SD card song 8 sits in the slot before song 5, so
    // listing by slot and by number give different orders.
    void SetUp() override
    {
        auto three = song(1, 3, "Three");
        three.bit_rate = 0x4000;
        player.seed(kInternal, three);
        player.seed(kInternal, song(2, 5, "Internal five"));
        auto eight = song(1, 8, "SD eight");
        eight.bit_rate = 0x7F;
        player.seed(kSdCard, eight);
        player.seed(kSdCard, song(2, 5, "SD five"));
    }

    // Builds the expected song from the stored record with the library's own conversion. Equality
    // with it therefore cannot reveal a wrong conversion, which is why some fields are also
    // checked against literals. Throws if the file is not on that unit.
    core::LocatedSong located(core::MemUnit mem_unit, std::uint32_t file_no) const
    {
        return {core::rio_file_to_song(record(mem_unit, file_no)), mem_unit};
    }
};

// Seven entries give five songs: order is kept, a repeated song is listed again, and the two
// entries that lead to no song are dropped with a warning instead of failing the listing.
TEST_F(ListPlaylistSongs, ResolvesEntriesOnBothUnitsInPlaylistOrder)
{
    player.seed(kInternal, playlist(3, 20,
                                    {
                                        {0x4003, kSameUnit},   // internal 3
                                        {5, kOtherUnit},       // the SD card's 5, though unit 0 has a 5 too
                                        {0x4014, kSameUnit},   // the playlist itself: not a song
                                        {0x4063, kSameUnit},   // 99: nowhere
                                        {0x4003, kSameUnit},   // internal 3 again
                                        {8, kSameUnit},        // only the SD card has an 8
                                        {0x4005, kSameUnit},   // internal 5
                                    }));

    auto const songs = run(core::list_playlist_songs(*transport, 20, kInternal));

    EXPECT_THAT(songs, ElementsAre(located(kInternal, 3), located(kSdCard, 5), located(kInternal, 3),
                                   located(kSdCard, 8), located(kInternal, 5)));
    // Literal values, because located() would repeat any mistake in the bit rate conversion.
    EXPECT_EQ(songs[0].song.bit_rate, 128u);
    EXPECT_EQ(songs[3].song.bit_rate, 0u);
    EXPECT_EQ(songs[1].song.title, "SD five");
    auto const lines = logs.lines();
    EXPECT_THAT(
        lines,
        Contains("info list_playlist_songs: playlist file_no=20, mem_unit=0, FIDL data size=54 bytes"));
    EXPECT_THAT(lines, Contains("info list_playlist_songs: FIDL parsed, nsongs=7, entries=7"));
    // For a number below 0x4000 there is nothing to subtract, so the log shows file_no as 0.
    EXPECT_THAT(lines, Contains("info   entry[1]: rio_num=0x000005, file_no=0, sflags=[0, 0, 1]"));
    EXPECT_THAT(lines,
                Contains("info list_playlist_songs: files_local (mem_unit=0) count=3, file_nos=[3, 5, 20]"));
    EXPECT_THAT(lines,
                Contains("info list_playlist_songs: files_remote (mem_unit=1) count=2, file_nos=[8, 5]"));
    EXPECT_THAT(
        lines,
        Contains("warn list_playlist_songs: entry[2] file_no=20 is not MP3 (type=0x504c5320), skipped"));
    // Both readings of the number are logged: 0x4063 less 0x4000 is 99, and taken as it stands it
    // is 16483.
    EXPECT_THAT(
        lines, Contains("warn list_playlist_songs: entry[3] rio_num=0x004063 (file_no=99 or 16483) not found "
                        "in either mem_unit"));
    EXPECT_THAT(lines, Contains("info list_playlist_songs: returning 5 songs"));
}

TEST_F(ListPlaylistSongs, AnEntryFlaggedForTheOtherUnitIsLookedUpThereFirst)
{
    struct Case {
        std::string_view name;
        core::MemUnit playlist_mem_unit;
        PlaylistEntry entry;
        std::uint8_t found_on;
    };
    // Song 5 exists on both units, so a wrong choice of unit returns the other title instead of
    // nothing. The third and fourth rows hold the same number, 0x4005, in an SD playlist; the flag
    // alone moves the result from internal to SD.
    std::vector<Case> const cases = {
        {"SD song in an internal playlist", kInternal, {5, kOtherUnit}, kSdCard},
        {"internal song in an internal playlist", kInternal, {0x4005, kSameUnit}, kInternal},
        {"internal song in an SD playlist", kSdCard, {0x4005, kOtherUnit}, kInternal},
        {"unflagged entry in an SD playlist", kSdCard, {0x4005, kSameUnit}, kSdCard},
        {"SD song in an SD playlist", kSdCard, {5, kSameUnit}, kSdCard},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        player.seed(c.playlist_mem_unit, playlist(9, 30, {c.entry}));
        EXPECT_THAT(run(core::list_playlist_songs(*transport, 30, c.playlist_mem_unit)),
                    ElementsAre(located(c.found_on, 5)));
    }
}

// The entry's song is gone; the other unit holds a song of the same number, which the entry's
// number and flags both rule out.
TEST(ListPlaylistSongsOfDeleted, AnEntryWhoseSongIsGoneIsNotStoodInForByTheOtherUnit)
{
    struct Case {
        std::string_view name;
        core::MemUnit playlist_mem_unit;
        PlaylistEntry entry;
        core::MemUnit survivor_mem_unit;   // the unit still holding a song 5
    };
    std::vector<Case> const cases = {
        {"SD song in an internal playlist", kInternal, {5, kOtherUnit}, kInternal},
        {"internal song in an internal playlist", kInternal, {0x4005, kSameUnit}, kSdCard},
        {"internal song in an SD playlist", kSdCard, {0x4005, kOtherUnit}, kSdCard},
        {"SD song in an SD playlist", kSdCard, {5, kSameUnit}, kInternal},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Built here and not taken from the listing fixture, whose set-up puts a song 5 on both
        // units and would leave no entry without its song.
        sim::Player player{sim::kDefaultTotal, sim::kDefaultTotal};
        auto const transport = sim::make_transport(player);
        player.seed(c.survivor_mem_unit, song(1, 5, "Stranger"));
        player.seed(c.playlist_mem_unit, playlist(2, 30, {c.entry}));
        LogCapture logs("sablo_core::api::playlist");
        EXPECT_THAT(run(core::list_playlist_songs(*transport, 30, c.playlist_mem_unit)), IsEmpty());
        // The first number in the warning is the entry's number less 0x4000, or 0 when it is
        // smaller: 0x4005 gives "5 or 16389", and 5 gives "0 or 5".
        EXPECT_THAT(logs.lines(), Contains(fmt::format("warn list_playlist_songs: entry[0] rio_num=0x{:06x} "
                                                       "(file_no={} or {}) not found in either mem_unit",
                                                       c.entry.rio_num, c.entry.rio_num >= 0x4000 ? 5 : 0,
                                                       c.entry.rio_num)));
    }
}

TEST_F(ListPlaylistSongs, GoesOnWithTheOwnUnitWhenTheOtherCannotBeListed)
{
    player.seed(kInternal, playlist(3, 20, {{0x4003, kSameUnit}, {8, kOtherUnit}}));
    // Fail exactly the first slot read of the SD card, found in a clean run.
    run(core::list_playlist_songs(*transport, 20, kInternal));
    // The matcher keeps state between calls: once the SD card's file records have been requested,
    // the next bulk read is the one to break. This relies on nth_call showing it every call in
    // order, not only the bulk reads it counts.
    bool sd_asked = false;
    auto const nth = nth_call(player.trace(), sim::CallKind::BulkIn, [&](sim::TraceEntry const& e) {
        sd_asked = sd_asked || (e.kind == sim::CallKind::ControlIn && e.setup.request == core::kRioFileI &&
                                e.setup.value == kSdCard);
        return sd_asked && e.kind == sim::CallKind::BulkIn;
    });
    // Drops the clean run's lines, so the checks below see only the run with the fault.
    logs.clear();
    // One failed read is enough for the listing to give up on the other unit. Entry 0 still
    // resolves to internal song 3, and entry 1, which needs the SD card, is reported as not found.
    player.inject({.effect = sim::Fault::Effect::TransportError, .nth = nth, .kind = sim::CallKind::BulkIn});

    EXPECT_THAT(run(core::list_playlist_songs(*transport, 20, kInternal)),
                ElementsAre(located(kInternal, 3)));
    auto const lines = logs.lines();
    EXPECT_THAT(lines,
                Contains(AllOf(HasSubstr("info list_playlist_songs: cannot list files on mem_unit=1 (USB "
                                         "transport error: "),
                               HasSubstr("), skipping remote lookup"))));
    EXPECT_THAT(
        lines,
        Contains(HasSubstr("entry[1] rio_num=0x000008 (file_no=0 or 8) not found in either mem_unit")));
}

TEST_F(ListPlaylistSongs, FailsOnContentThatIsNoPlaylistAndOnAnUnreadableOwnUnit)
{
    auto riff = playlist(3, 20, {});
    // 18 bytes is the length of a playlist with one entry, so the size is plausible and it is the
    // magic that fails. It also leaves enough content for the 16 bytes quoted in the warning.
    riff.content = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    player.seed(kInternal, riff);
    EXPECT_THAT([&] { run(core::list_playlist_songs(*transport, 20, kInternal)); },
                ThrowsSablo(ErrorKind::Parse, HasSubstr("parse_fidl: bad magic, expected FIDL, got RIFF")));
    EXPECT_THAT(logs.lines(),
                Contains("warn list_playlist_songs: FIDL parse failed: parse error: parse_fidl: bad magic, "
                         "expected FIDL, got RIFF. First 16 bytes: [82, 73, 70, 70, 1, 2, 3, 4, 5, 6, 7, "
                         "8, 9, 10, 11, 12]"));

    // Refuse the listing's first slot read, found in a clean run, on every attempt.
    player.seed(kInternal, playlist(3, 20, {{0x4003, kSameUnit}}));
    // The failed listing above is already in the trace. Without clearing it, the position would be
    // counted across two runs and the fault would hit the wrong call.
    player.clear_trace();
    run(core::list_playlist_songs(*transport, 20, kInternal));
    bool downloaded = false;
    // Slot 1 may also be read while the playlist is being located for download. Waiting for the
    // read request first makes the match fall on the listing that follows it.
    auto const nth = nth_call(player.trace(), sim::CallKind::ControlIn, [&](sim::TraceEntry const& e) {
        downloaded = downloaded || e.setup.request == core::kOpRioRead;
        return downloaded && e.setup.request == core::kRioFileI && e.setup.index == 1;
    });
    // A refused command is tried again, so a fault is armed on each consecutive attempt; with one
    // fewer, the last attempt could succeed. Unlike a failure on the other unit, this one must
    // reach the caller as a Device error.
    for (std::size_t attempt = 0; attempt < core::kCommandAttempts; ++attempt)
        player.inject(
            {.effect = sim::Fault::Effect::Status, .nth = nth + attempt, .kind = sim::CallKind::ControlIn});
    EXPECT_THAT([&] { run(core::list_playlist_songs(*transport, 20, kInternal)); },
                ThrowsSablo(ErrorKind::Device, HasSubstr("send_command(0x69, 0, 1): status[0]=0x00")));
}

using RepairPlaylistEncoding = PlayerTest;

TEST_F(RepairPlaylistEncoding, RewritesTheRecordInPlaceWithTheSameContent)
{
    struct Case {
        std::string_view name;
        std::int64_t clock;
        std::uint32_t bits;
        std::uint32_t mod_date;
    };
    // The record is rewritten even when bit 0 is already clear, and its GBK title is converted in
    // that case too. A clock 30 seconds before 1970 is stored as 0, since the unsigned date field
    // cannot hold -30.
    std::vector<Case> const cases = {
        {"flagged GBK title", kNow, 0x111, kNow},
        {"flag already clear", kNow, 0x110, kNow},
        {"clock before 1970", -30, 0x111, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither song named by the entries is seeded: repair carries the entries over byte for
        // byte and does not depend on their songs being present.
        auto seeded = playlist(2, 40, {{0x4007, kSameUnit}, {3, kOtherUnit}});
        seeded.title_raw = std::vector<std::uint8_t>{0xD6, 0xD0, 0xCE, 0xC4};
        seeded.bits = c.bits;
        player.seed(kInternal, seeded);

        run(core::repair_playlist_encoding(*transport, 40, kInternal, fixed_clock(c.clock)));

        auto const stored = player.find(kInternal, 40);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->slot, 2);
        EXPECT_EQ(stored->content, seeded.content);
        auto const rec = record_of(*stored);
        EXPECT_EQ(rec.bits, core::kBitsHostWritten);
        EXPECT_EQ(rec.mod_date, c.mod_date);
        EXPECT_EQ(rec.title, "中文");
        EXPECT_THAT(std::span(stored->record).subspan(256, 7),
                    ElementsAre(0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 0));
    }
}

}   // namespace
}   // namespace sablo::test::rewrite
