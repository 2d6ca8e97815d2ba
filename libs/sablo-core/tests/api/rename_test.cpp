/*
 * Runs song renames and text-encoding repairs against a simulated player and checks what it holds
 * afterwards: numbers, record fields, content bytes, requests sent and log lines. A test seeds the
 * player, sets modes or faults that bend its behaviour, runs one or more operations to completion
 * through a transport, then reads the player's state directly instead of asking the library. The
 * main concern is the path an operation takes: it overwrites the record in place, reads it back,
 * and if the title did not change, uploads a second copy and deletes the old one. The later tests
 * cover the bytes of the stored texts, a failure at each call of an operation, and playlists that
 * name the song.
 */
#include "sablo/core/api/rename.hpp"

#include <functional>
#include <numeric>
#include <ostream>

#include <fmt/format.h>

#include <gmock/gmock.h>

#include "player_fixture.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/send_command.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/test/has_kind.hpp"
#include "sablo/test/run.hpp"
#include "sablo/test/title_bytes.hpp"

namespace sablo::test::rewrite {
namespace {

using core::ErrorKind;
using core::SabloError;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Property;
using ::testing::TestWithParam;
using ::testing::Throws;
using ::testing::ValuesIn;

// Throws runs the callable itself, so callers hand over a lambda and not a caught exception. Kind
// and text must fit the same exception, and the text need only occur somewhere in what().
auto ThrowsSablo(ErrorKind kind, std::string const& text)
{
    return Throws<SabloError>(AllOf(HasKind(kind), Property(&SabloError::what, HasSubstr(text))));
}

// Goes through all calls the player has recorded, so a test that runs several operations has to
// clear the trace before the one it wants to judge.
bool sent_request(sim::Player const& player, std::uint8_t request)
{
    auto const trace = player.trace();
    return std::any_of(trace.begin(), trace.end(), [&](auto const& e) {
        return e.kind == sim::CallKind::ControlIn && e.setup.request == request;
    });
}

// The prefix is looked for anywhere in the line, not just at its start. That is needed because
// each line opens with its level: "info overwrite_with_fallback: ..." and "warn
// overwrite_with_fallback: ..." are both kept, in their original order.
std::vector<std::string> with_prefix(std::vector<std::string> const& lines, std::string_view prefix)
{
    std::vector<std::string> kept;
    for (auto const& line : lines)
        if (line.find(prefix) != std::string::npos) kept.push_back(line);
    return kept;
}

// Two songs per unit, so that a lost or confused copy shows; song 7 is the one renamed.
class Rename : public PlayerTest {
protected:
    void SetUp() override
    {
        for (auto const mem_unit : {kInternal, kSdCard}) {
            player.seed(mem_unit, song(1, 3, "Other", 5000));
            player.seed(mem_unit, song(2, 7, "Old title", 40000));
        }
        // Both units get the same song under number 7, so the bytes read here from the internal
        // memory also serve as the reference for the SD card.
        original = player.find(kInternal, 7)->content;
    }

    // Works on song 7 with a fixed clock, so that the written mod_date can be compared exactly.
    // Tests pass their own clock when they need a distinct date or one before 1970.
    void rename(core::MemUnit mem_unit, std::string title, std::int64_t clock = kNow)
    {
        run(core::rename_song_title(*transport, mem_unit, 7, std::move(title), fixed_clock(clock)));
    }

    std::vector<std::uint8_t> original;
};

TEST_F(Rename, RewritesInPlaceUnderTheSameNumberAndLogsEachStep)
{
    rename(kInternal, "New title");

    EXPECT_THAT(numbers(kInternal), ElementsAre(3, 7));
    auto const rec = record(kInternal, 7);
    EXPECT_EQ(rec.title, "New title");
    // The file name still spells the old title: a rename changes the title and leaves the name
    // alone.
    EXPECT_EQ(rec.name, "D:\\Old title.mp3");
    EXPECT_EQ(rec.artist, "Artist");
    EXPECT_EQ(rec.mod_date, kNow);
    EXPECT_EQ(rec.bits, core::kBitsHostWritten);
    EXPECT_EQ(player.find(kInternal, 7)->content, original);
    // The number list alone does not settle how the record was changed. An upload has to send this
    // request, so its absence shows that the record was rewritten in place.
    EXPECT_FALSE(sent_request(player, core::kOpRioWrite));
    // ElementsAre compares the whole log in order, so an added, missing or moved line fails here.
    // Change this list together with any log text in the rename path.
    EXPECT_THAT(
        logs.lines(),
        ElementsAre("info rename_song_title: start mem_unit=0 file_no=7 new_title=New title",
                    "info rename_song_title: downloaded, original title=Old title name=D:\\Old title.mp3 "
                    "size=40000 data_len=40000",
                    "info rename_song_title: parsed.title set to New title, parsed.name=D:\\Old title.mp3",
                    "info overwrite_with_fallback: mem_unit=0 file_no=7 new title=New title new "
                    "mod_date=1700000000",
                    "info overwrite_with_fallback: overwrite_file returned Ok",
                    "info verify_title_updated: file_no=7 expected_title=New title actual_title=New title "
                    "title_ok=true bits=0x110 bit0_cleared=true -> updated=true",
                    "info overwrite_with_fallback: verified, title updated to New title"));
}

TEST_F(Rename, TitlesTheRecordCutsStillCountAsWrittenInPlace)
{
    std::string chinese;
    for (int i = 0; i < 30; ++i)
        chinese += "歌";   // 90 bytes; the record keeps 21 whole characters
    // The title field has 64 bytes and each of these characters takes three in UTF-8. 21
    // characters make 63 bytes, a 22nd would need 66, so the cut falls between characters and one
    // byte stays unused.
    std::string stored_chinese;
    for (int i = 0; i < 21; ++i)
        stored_chinese += "歌";
    struct Case {
        std::string_view name;
        std::string title;
        std::string stored;
    };
    std::vector<Case> const cases = {
        {"64 ASCII letters fill the field", std::string(64, 'a'), std::string(64, 'a')},
        {"70 ASCII letters", std::string(70, 'b'), std::string(64, 'b')},
        {"30 Chinese characters", chinese, stored_chinese},
        {"the current title again", std::string(64, 'b'), std::string(64, 'b')},
        {"a NUL ends the title", std::string("Cut\0here", 8), "Cut"},
    };
    // Raised before each rename, so every case writes a date of its own, starting with kNow + 1. A
    // record left over from the case before would then fail the mod_date check.
    std::uint32_t clock = kNow;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Limits the check for an upload request below to the calls of this one case.
        player.clear_trace();
        rename(kInternal, c.title, ++clock);
        EXPECT_THAT(numbers(kInternal), ElementsAre(3, 7));
        EXPECT_EQ(record(kInternal, 7).title, c.stored);
        EXPECT_EQ(record(kInternal, 7).mod_date, clock);   // rewritten even when nothing changed
        EXPECT_FALSE(sent_request(player, core::kOpRioWrite));
    }
}

// The card answers Ok to the overwrite but keeps the old title, so only reading the record back
// can show that the rename did not happen. The song then moves to number 8 with the same content,
// and number 7 is gone.
TEST_F(Rename, AnOverwriteThatKeepsTheOldTitleIsReplacedByAConfirmedNewCopy)
{
    auto modes = player.modes();
    // The modes are read, changed in one place and set again as a whole, so the player's other
    // modes keep their values.
    modes.overwrite_ignores_title[kSdCard] = true;
    player.set_modes(modes);

    rename(kSdCard, "New title");

    EXPECT_THAT(numbers(kSdCard), ElementsAre(3, 8));
    EXPECT_EQ(record(kSdCard, 8).title, "New title");
    EXPECT_EQ(player.find(kSdCard, 8)->content, original);
    // The internal memory holds a song 7 as well, so a fallback that mixed up the units would show
    // here.
    EXPECT_THAT(numbers(kInternal), ElementsAre(3, 7));
    auto const lines = logs.lines();
    EXPECT_THAT(
        lines,
        Contains("info verify_title_updated: file_no=7 expected_title=New title actual_title=Old title "
                 "title_ok=false bits=0x110 bit0_cleared=true -> updated=false"));
    // These lines pin the order of the steps. The old record is put back first, then the copy is
    // uploaded, and number 7 is deleted only once the upload has yielded number 8, so at each
    // moment one full copy of the song exists.
    EXPECT_THAT(
        with_prefix(lines, "overwrite_with_fallback: "),
        ElementsAre(
            HasSubstr("mem_unit=1 file_no=7 new title=New title"),
            "info overwrite_with_fallback: overwrite_file returned Ok",
            "warn overwrite_with_fallback: overwrite returned Ok but title NOT updated (SD card "
            "firmware bug), falling back to delete + upload",
            "info overwrite_with_fallback: file_no=7 put back as it was",
            "info overwrite_with_fallback: fallback to upload-then-delete, file_no=7",
            "info overwrite_with_fallback: upload succeeded (new file_no=8), deleting old file_no=7",
            "info overwrite_with_fallback: upload + delete succeeded, old file_no=7 -> new file_no=8"));
}

// Each way the fallback can fail, on an SD card whose overwrite ignores the title.
struct FallbackFailure {
    // Also becomes the last part of the generated test name, so it must be unique among the rows
    // and consist of letters, digits or underscores.
    std::string name;
    // Called by the test body, after SetUp has seeded the songs and before the rename starts, so
    // it can add files as well as faults.
    std::function<void(sim::Player&)> arrange;
    ErrorKind kind;
    std::string error;                       // part of the error's text
    std::vector<std::uint32_t> numbers;      // on the SD card afterwards
    std::optional<std::uint32_t> new_copy;   // a second copy carrying the new title
    std::string log_line;                    // part of the log line that tells why

    // GoogleTest finds this function through the argument's type and prints the name in failure
    // messages; without it the struct would appear as a dump of its bytes.
    friend void PrintTo(FallbackFailure const& c, std::ostream* out) { *out << c.name; }
};

std::vector<FallbackFailure> fallback_failures()
{
    // The rows run long after this function has returned, so their lambdas take this helper by
    // value with [=]. Capturing it by reference would leave them with a dangling one.
    auto const ignoring_titles = [](sim::Player& p) {
        auto modes = p.modes();
        modes.overwrite_ignores_title[kSdCard] = true;
        p.set_modes(modes);
    };
    return {
        {"UploadFails",
         [=](sim::Player& p) {
             ignoring_titles(p);
             // the first two are the overwrite's and its putting back
             p.wrong_magic(sim::Answer::WriteAccepted, "SRIOFMTD", 3);
         },
         ErrorKind::MagicMismatch,
         "expected SRIORDY (context: upload init)",
         {3, 7},
         std::nullopt,
         "error overwrite_with_fallback: upload failed (magic mismatch: expected SRIORDY (context: upload "
         "init)"},
        {"OverwriteAndUploadFail",
         [](sim::Player& p) {
             // the overwrite, its putting back and the upload
             p.wrong_magic(sim::Answer::WriteAccepted, "SRIOFMTD");
             p.wrong_magic(sim::Answer::WriteAccepted, "SRIOFMTD");
             p.wrong_magic(sim::Answer::WriteAccepted, "SRIOFMTD");
         },
         ErrorKind::MagicMismatch,
         "expected SRIORDY (context: upload init)",
         {3, 7},
         std::nullopt,
         "keeping original file_no=7 (NOT deleted)"},
        {"DeleteFails",
         [=](sim::Player& p) {
             ignoring_titles(p);
             // The wrong answer meets the delete of number 7. The later delete of the new copy,
             // number 8, is answered properly, which is how the card gets back to {3, 7}.
             p.wrong_magic(sim::Answer::DeleteStarted, "SRIODATA");
         },
         ErrorKind::MagicMismatch,
         "expected SRIODELS (context: delete init)",
         // the old copy stays, so its new copy goes again: the failed rename changes nothing
         {3, 7},
         std::nullopt,
         "info overwrite_with_fallback: upload succeeded (new file_no=8), deleting old file_no=7"},
        {"UploadNeverStored",
         [=](sim::Player& p) {
             ignoring_titles(p);
             auto modes = p.modes();
             // The card takes the upload but no file appears. The scan that looks for it meets
             // only the seeded songs 3 and 7, hence the count of 2 in the message; the twin seeded
             // in the next row raises it to 3.
             modes.never_commit_upload = true;
             p.set_modes(modes);
         },
         ErrorKind::Device,
         "device error: 上传后未找到文件：memUnit=1 已扫描 2 个文件",
         {3, 7},
         std::nullopt,
         "error overwrite_with_fallback: upload failed (device error: 上传后未找到文件：memUnit=1 已扫描 2 "
         "个文件"},
        {"UploadMatchesAnotherCopyOfTheFile",
         [=](sim::Player& p) {
             ignoring_titles(p);
             auto modes = p.modes();
             modes.never_commit_upload = true;
             p.set_modes(modes);
             // Same size and date as the rewritten record, another title: the likeliest match.
             auto twin = song(3, 9, "Twin", 40000);
             // kNow is the date that rename() writes by default. If the search after the upload
             // settled for size and date, it would take number 9 for the new copy and go on to
             // delete song 7, the last copy of its data.
             twin.mod_date = kNow;
             p.seed(kSdCard, twin);
         },
         ErrorKind::Device,
         "device error: 上传后未找到文件：memUnit=1 已扫描 3 个文件",
         {3, 7, 9},
         std::nullopt,
         "error overwrite_with_fallback: upload failed (device error: 上传后未找到文件：memUnit=1 已扫描 3 "
         "个文件"},
    };
}

// Rename already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RenameFallbackFailure : public Rename, public ::testing::WithParamInterface<FallbackFailure> {};

// Whatever step fails, the caller gets the error and song 7 keeps its content and its title. The
// title check also covers the overwrite tried first, whose new record must not be left behind.
TEST_P(RenameFallbackFailure, KeepsTheOriginalUnderItsNumber)
{
    auto const& c = GetParam();
    c.arrange(player);

    EXPECT_THAT([&] { rename(kSdCard, "New title"); }, ThrowsSablo(c.kind, c.error));

    EXPECT_THAT(numbers(kSdCard), ElementsAreArray(c.numbers));
    EXPECT_EQ(player.find(kSdCard, 7)->content, original);
    EXPECT_EQ(record(kSdCard, 7).title, "Old title");
    if (c.new_copy) {
        EXPECT_EQ(record(kSdCard, *c.new_copy).title, "New title");
        EXPECT_EQ(player.find(kSdCard, *c.new_copy)->content, original);
    }
    EXPECT_THAT(logs.lines(), Contains(HasSubstr(c.log_line)));
}

// The generator turns each row's name into the test's suffix, as in
// EachBranch/RenameFallbackFailure.KeepsTheOriginalUnderItsNumber/UploadFails, so a single branch
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(EachBranch, RenameFallbackFailure, ValuesIn(fallback_failures()),
                         [](auto const& case_info) { return case_info.param.name; });

// An SD card that keeps old titles, and a full internal memory whose playlist names the SD song:
// the old song cannot be freed, so the rename's copy goes again and the card keeps only its songs
// as they were, for a rename alone and for one of a batch.
TEST_F(Rename, AFallbackThatCannotFreeTheOldSongFreesItsCopy)
{
    auto modes = player.modes();
    modes.overwrite_ignores_title[kSdCard] = true;
    player.set_modes(modes);
    player.seed(kSdCard, song(3, 9, "你好", 3000));
    player.seed(kInternal, playlist(3, 20, {{9, kOtherUnit}}));
    // Sets the capacity to exactly what is in use, which leaves no room for writing a changed
    // playlist. It has to come after the playlist is seeded, since that adds to the used space.
    player.set_total(kInternal, player.used(kInternal));
    // Pairs each number with its title in the player's order, so one comparison notices an extra
    // copy, a missing song, a new number and a changed title.
    auto const songs = [&] {
        std::vector<std::pair<std::uint32_t, std::string>> held;
        for (auto const& file : player.files(kSdCard))
            held.emplace_back(file.file_no(), record_of(file).title);
        return held;
    };
    auto const before = songs();
    auto const used = player.used(kSdCard);

    EXPECT_THAT([&] { run(core::rename_song_title(*transport, kSdCard, 9, "New title", fixed_clock(kNow))); },
                ThrowsSablo(ErrorKind::Device, "歌单未能更新，未删除歌曲"));
    EXPECT_EQ(songs(), before);
    // The used space is compared besides the list, so that a copy which is no longer listed but
    // still takes up room would show.
    EXPECT_EQ(player.used(kSdCard), used);

    // The batch reports the same failure as the outcome of its item and does not throw, so this
    // call has to return normally with one entry whose error carries the reason.
    auto const outcomes = run(core::batch_to_slug(*transport, {{9, kSdCard, "你好"}}));
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_FALSE(outcomes.front().success);
    EXPECT_THAT(outcomes.front().error, HasSubstr("歌单未能更新，未删除歌曲"));
    EXPECT_EQ(songs(), before);
    EXPECT_EQ(player.used(kSdCard), used);
    EXPECT_THAT(player.violations(), ::testing::IsEmpty());
}

// A unit without room for a second copy: the fallback writes none, and the song stays as it was.
TEST_F(Rename, AFallbackWithoutRoomForTheCopyWritesNone)
{
    auto modes = player.modes();
    modes.overwrite_ignores_title[kSdCard] = true;
    player.set_modes(modes);
    // Song 7 holds 40000 bytes and only 3000 are left free, so a second copy cannot fit beside the
    // first.
    player.set_total(kSdCard, player.used(kSdCard) + 3000);

    EXPECT_THAT([&] { rename(kSdCard, "New title"); }, ThrowsSablo(ErrorKind::Device, "存储空间不足"));
    EXPECT_THAT(numbers(kSdCard), ElementsAre(3, 7));
    EXPECT_LE(player.used(kSdCard), player.total(kSdCard));
    // The lack of room must be noticed before the upload request goes out, not halfway through the
    // data.
    EXPECT_FALSE(sent_request(player, core::kOpRioWrite));
}

TEST_F(Rename, AMissingNumberFailsBeforeAnythingIsWritten)
{
    EXPECT_THAT(
        [&] { run(core::rename_song_title(*transport, kInternal, 99, "New")); },
        ThrowsSablo(
            ErrorKind::Device,
            "device error: download_file: file 99 not found on memUnit 0 (slot iteration hit empty slot)"));
    // Overwrite, upload and delete are each ruled out by their request. The number list below
    // would not reveal a write that was made and then undone.
    EXPECT_FALSE(sent_request(player, core::kOpRioOvwrt));
    EXPECT_FALSE(sent_request(player, core::kOpRioWrite));
    EXPECT_FALSE(sent_request(player, core::kOpRioDel));
    EXPECT_THAT(numbers(kInternal), ElementsAre(3, 7));
}

TEST_F(Rename, AClockBefore1970MovesTheDateOnByOneSecond)
{
    struct Case {
        std::uint32_t stored;
        std::uint32_t written;
    };
    // With an unusable clock the new date is the stored one plus one, in 32-bit unsigned
    // arithmetic. 0xFFFFFFFF therefore wraps round to 0, and the rename still has to succeed.
    for (auto const c : {Case{kSeededDate, kSeededDate + 1}, Case{0xFFFFFFFF, 0}}) {
        SCOPED_TRACE(c.stored);
        auto seeded = song(2, 7, "Old title", 40000);
        seeded.mod_date = c.stored;
        // Takes the place of the song 7 that SetUp or the case before left there, so each case
        // starts from its own stored date and from the old title.
        player.seed(kInternal, seeded);
        rename(kInternal, "New title", -1);
        EXPECT_EQ(record(kInternal, 7).mod_date, c.written);
    }
}

// Songs whose records another host wrote in GBK, with the flag that makes the player garble them.
class RepairSongEncoding : public PlayerTest {
protected:
    // Gives two bytes per character where utf8() gives three for the same text: gbk(2) is 4 bytes
    // long, utf8(2) is 6. Tests use the pair as the text before and after a repair.
    static std::string gbk(std::size_t characters)
    {
        std::string bytes;
        for (std::size_t i = 0; i < characters; ++i)
            bytes += "\xB8\xE8";   // 歌
        return bytes;
    }
    static std::string utf8(std::size_t characters)
    {
        std::string text;
        for (std::size_t i = 0; i < characters; ++i)
            text += "歌";
        return text;
    }
    // The flag bits come from the caller, so a case can store GBK texts with the low bit set or
    // clear. All four texts are in GBK, so a repair that handled the title alone would show in the
    // others.
    void seed_gbk(core::MemUnit mem_unit, std::uint32_t bits, std::size_t title_characters)
    {
        core::RioFile rec;
        rec.file_no = 7;
        rec.size = 3000;
        rec.type = core::kTypeMpg3;
        rec.mod_date = kSeededDate;
        // The drive and the extension are ASCII, which has the same bytes in GBK and UTF-8, so
        // only the two characters between them change in a repair.
        rec.name = "D:\\" + gbk(2) + ".mp3";
        rec.title = gbk(title_characters);
        rec.artist = "\xD6\xD0\xCE\xC4";   // 中文
        rec.album = gbk(1);
        seed_with_bits(mem_unit, 2, rec, bits, song_bytes(3000, 7));
    }
};

// The low flag bit does not decide whether the texts are decoded: a GBK record with bits 0x110 is
// rewritten just like one with 0x111. In both cases the bits end as kBitsHostWritten.
TEST_F(RepairSongEncoding, WritesTheDecodedTextsBackInUtf8InPlace)
{
    struct Case {
        std::string_view name;
        std::uint32_t bits;
        std::size_t characters;
        std::size_t stored_characters;
    };
    // 25 characters are 50 bytes in GBK but 75 in UTF-8: the record keeps 21 of them.
    std::vector<Case> const cases = {
        {"flagged", 0x111, 2, 2},
        {"flag already clear", 0x110, 2, 2},
        {"too long for the field in UTF-8", 0x111, 25, 21},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the song of the case before, which is why the number list below holds a single
        // 7.
        seed_gbk(kInternal, c.bits, c.characters);
        player.clear_trace();
        logs.clear();

        run(core::repair_song_encoding(*transport, kInternal, 7, fixed_clock(kNow)));

        EXPECT_THAT(numbers(kInternal), ElementsAre(7));
        auto const rec = record(kInternal, 7);
        EXPECT_EQ(rec.title, utf8(c.stored_characters));
        EXPECT_EQ(rec.name, "D:\\歌歌.mp3");
        EXPECT_EQ(rec.artist, "中文");
        EXPECT_EQ(rec.album, "歌");
        EXPECT_EQ(rec.bits, core::kBitsHostWritten);
        auto const stored = player.find(kInternal, 7);
        // Looks at the raw bytes at offset 256, where the title starts. Decoded text would not do,
        // because GBK and UTF-8 bytes can both read as the same character.
        EXPECT_THAT(std::span(stored->record).subspan(256, 3),
                    ElementsAre(0xE6, 0xAD, 0x8C));   // UTF-8 on the player
        EXPECT_EQ(stored->content, song_bytes(3000, 7));
        EXPECT_TRUE(sent_request(player, core::kOpRioOvwrt));
        EXPECT_FALSE(sent_request(player, core::kOpRioWrite));
        // The log gives the title before the record cuts it: in the third case the line carries 25
        // characters while the player stores 21.
        EXPECT_THAT(logs.lines(),
                    Contains(fmt::format("info repair_song_encoding: mem_unit=0 file_no=7 title={} bits "
                                         "0x{:x} -> 0x110 (bit0 cleared)",
                                         utf8(c.characters), c.bits)));
    }
}

// An SD card that keeps a record's title bytes on a rewrite. A write counts as done when the
// player holds the bytes written, whatever the bytes it kept decode to: a title kept in GBK is
// written again as a new copy, one kept as the UTF-8 written stays in place.
TEST(CardThatKeepsTitles, ChecksARewriteByTheTitleBytesThePlayerHolds)
{
    std::vector<std::uint8_t> const gbk{0xD6, 0xD0, 0xCE, 0xC4};                // 中文
    std::vector<std::uint8_t> const utf8{0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87};   // 中文
    struct Case {
        std::string_view name;
        std::vector<std::uint8_t> title;   // as stored before
        std::uint32_t bits;
        bool repair;   // else a rename to 中文
        bool new_copy;
    };
    // In the first row the card keeps D6 D0 CE C4 although E4 B8 AD E6 96 87 was written. Both
    // read as 中文, so comparing texts would call the rewrite done; comparing bytes finds the
    // difference and leads to a new copy. In the last two rows the kept bytes equal the written
    // ones, so number 7 stays.
    std::vector<Case> const cases = {
        {"repair of a flagged GBK title", gbk, 0x111, true, true},
        {"repair of a GBK title with the flag clear", gbk, 0x110, true, true},
        {"repair of another writer's GBK title", gbk, 0x000, true, true},
        {"rename to the text a GBK title reads as", gbk, 0x110, false, true},
        {"repair of a flagged UTF-8 title", utf8, 0x111, true, false},
        {"rename to the UTF-8 title it holds", utf8, 0x110, false, false},
    };
    // Turns every pause into nothing while it is in scope. Without it a pause would wait for a
    // real timer of the event loop.
    core::ScopedPauseHook no_waiting{[](std::chrono::milliseconds) {}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player for each case keeps the numbering the same, so a new copy gets number 8
        // every time.
        sim::Player player{sim::kDefaultTotal, sim::kDefaultTotal};
        auto modes = player.modes();
        modes.overwrite_ignores_title[kSdCard] = true;
        player.set_modes(modes);
        player.seed(kSdCard, song(1, 3, "Other"));
        auto seeded = song(2, 7, "");
        // Sets the stored bytes directly, which allows a title that is not UTF-8.
        seeded.title_raw = c.title;
        seeded.bits = c.bits;
        player.seed(kSdCard, seeded);
        auto const transport = sim::make_transport(player);

        // Both operations report the number the song has afterwards: the repair as a member of its
        // result, the rename as the result itself.
        auto const kept_under =
            c.repair ? run(core::repair_song_encoding(*transport, kSdCard, 7, fixed_clock(kNow))).kept_under
                     : run(core::rename_song_title(*transport, kSdCard, 7, "中文", fixed_clock(kNow)));

        std::uint32_t const expected_number = c.new_copy ? 8 : 7;
        EXPECT_EQ(kept_under, expected_number);
        auto const files = player.files(kSdCard);
        // Two files, the other song and this one: where a new copy was made, the old one must be
        // gone.
        ASSERT_EQ(files.size(), 2U);
        auto const stored = player.find(kSdCard, expected_number);
        ASSERT_TRUE(stored);
        EXPECT_EQ(test::title_field_bytes(stored->record), std::string(utf8.begin(), utf8.end()));
        EXPECT_EQ(record_of(*stored).bits & core::kBitsNeedsRepair, 0U);
        EXPECT_EQ(stored->content, song_bytes(3000, 7));
    }
}

// Latin text as this application writes it (UTF-8, every character at most U+00FF), and as
// another writer may leave it: the same text's UTF-8 read as Latin-1 and stored again.
class LatinTexts : public PlayerTest {
protected:
    // Cuts one whole text field out of the raw record, padding included, so two fields compare
    // equal only if every byte does. The offset plus the field size must lie within the record.
    static std::vector<std::uint8_t> field_bytes(sim::StoredFile const& stored, std::size_t at)
    {
        return {stored.record.begin() + static_cast<std::ptrdiff_t>(at),
                stored.record.begin() + static_cast<std::ptrdiff_t>(at + core::kRioTextFieldSize)};
    }
    void seed_latin(std::uint32_t bits, std::string_view title)
    {
        core::RioFile rec;
        rec.file_no = 7;
        rec.size = 3000;
        rec.type = core::kTypeMpg3;
        rec.mod_date = kSeededDate;
        rec.name = "D:\\Canção.mp3";
        rec.title = title;
        rec.artist = "Coração partido";
        rec.album = "Canções";
        seed_with_bits(kInternal, 2, rec, bits, song_bytes(3000, 7));
    }
};

// Every text here would also fit into Latin-1, so a repair could mistake it for a doubly encoded
// one and spoil it. In a record with kBitsHostWritten the ç must stay C3 A7, whether the title is
// edited or the encoding repaired.
TEST_F(LatinTexts, ARewriteOfAHostRecordKeepsEveryTextItWasNotAskedToChangeByteForByte)
{
    struct Case {
        std::string_view name;
        bool repair;
        std::string title_after;
    };
    std::vector<Case> const cases = {
        {"title edit", false, "Nova"},
        {"encoding repair of a correct title", true, "Canção"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        seed_latin(core::kBitsHostWritten, "Canção");
        // Copies the stored file, so the state before the operation is still there to compare with
        // after the rewrite.
        auto const before = *player.find(kInternal, 7);

        if (c.repair)
            run(core::repair_song_encoding(*transport, kInternal, 7, fixed_clock(kNow)));
        else
            run(core::rename_song_title(*transport, kInternal, 7, c.title_after, fixed_clock(kNow)));

        auto const after = player.find(kInternal, 7);
        ASSERT_TRUE(after);
        // The title's field at 256 is left out, because the title edit is meant to change it; the
        // decoded title is checked below.
        for (std::size_t const at : {192, 320, 384})
            EXPECT_EQ(field_bytes(*after, at), field_bytes(before, at)) << "field at " << at;
        auto const rec = record_of(*after);
        EXPECT_EQ(rec.title, c.title_after);
        EXPECT_EQ(rec.name, "D:\\Canção.mp3");
        EXPECT_EQ(rec.artist, "Coração partido");
        EXPECT_EQ(rec.album, "Canções");
    }
}

// Takes ç as an example: its UTF-8 bytes C3 A7 were read as the two characters Ã and §, and stored
// as C3 83 C2 A7. The repair has to lead back to C3 A7 and to clear the low bit of 0x111.
TEST_F(LatinTexts, TheRepairOfAMarkedRecordStillUndoesADoubleEncoding)
{
    auto marked = song(2, 7, "", 3000);
    std::string_view const twice = "CanÃ§Ã£o";   // the UTF-8 of Canção, read as Latin-1 and stored as UTF-8
    marked.title_raw = std::vector<std::uint8_t>(twice.begin(), twice.end());
    marked.bits = 0x111;
    player.seed(kInternal, marked);

    run(core::repair_song_encoding(*transport, kInternal, 7, fixed_clock(kNow)));

    auto const stored = player.find(kInternal, 7);
    ASSERT_TRUE(stored);
    auto const rec = record_of(*stored);
    EXPECT_EQ(rec.title, "Canção");
    EXPECT_EQ(rec.bits, core::kBitsHostWritten);
    std::string_view const utf8 = "Canção";
    // Filled with zeros first, so the comparison covers the rest of the field too. The garbled
    // title took 12 bytes and the repaired one takes 8, so leftovers of the longer text would be
    // found.
    std::vector<std::uint8_t> written(core::kRioTextFieldSize, 0);
    std::copy(utf8.begin(), utf8.end(), written.begin());
    EXPECT_EQ(field_bytes(*stored, 256), written);   // read as written from now on
}

// For every fault at every call of a rename or repair, the song's data stays on the player: under
// its old number, or under a new number whose record carries the new title.
struct Scenario {
    std::string name;
    core::MemUnit mem_unit;
    // Sends the operation through the upload and delete instead of the overwrite alone.
    bool ignores_title;
    // Even the run without a fault is then expected to report failure.
    bool never_commits;
    bool repair;            // else a rename to "New title"
    bool batched = false;   // the old copy goes through a batch's frees

    friend void PrintTo(Scenario const& s, std::ostream* out) { *out << s.name; }
};

class EveryFault : public TestWithParam<Scenario> {
protected:
    static constexpr std::uint32_t kSong = 7;

    // Builds the same state on every call. The fault positions are counted on one player and
    // applied to others, so they hit the intended calls only if each run starts out alike.
    std::unique_ptr<sim::Player> make_player() const
    {
        auto p = std::make_unique<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
        auto const& s = GetParam();
        auto modes = p->modes();
        modes.overwrite_ignores_title[s.mem_unit] = s.ignores_title;
        modes.never_commit_upload = s.never_commits;
        p->set_modes(modes);
        p->seed(s.mem_unit, song(1, 3, "Other", 1000));
        auto seeded = song(2, kSong, "Old", 1000);
        // Gives a repair something to do, and lets the stored bytes tell the old title from the
        // repaired one, which reads the same.
        seeded.title_raw = std::vector<std::uint8_t>{0xD6, 0xD0, 0xCE, 0xC4};   // 中文 in GBK
        seeded.bits = 0x111;
        p->seed(s.mem_unit, seeded);
        return p;
    }

    std::string expected_title() const { return GetParam().repair ? "中文" : "New title"; }

    // Runs the operation; true when it reported success.
    bool operate(sim::Player& p) const
    {
        auto const link = sim::make_transport(p);
        auto const& s = GetParam();
        // Only a SabloError counts as a failed operation. An exception of another type leaves this
        // function and fails the test.
        try {
            if (s.batched) {
                // The coroutine uses the lambda and its captured references until it ends. That
                // holds because run() returns only then, within the same statement.
                run(core::run_batch_renames([&](core::BatchFrees& frees) -> asio::awaitable<void> {
                    co_await core::rename_song_title(*link, s.mem_unit, kSong, "New title", fixed_clock(kNow),
                                                     &frees);
                }));
                return true;
            }
            if (s.repair)
                run(core::repair_song_encoding(*link, s.mem_unit, kSong, fixed_clock(kNow)));
            else
                run(core::rename_song_title(*link, s.mem_unit, kSong, "New title", fixed_clock(kNow)));
            return true;
        } catch (SabloError const&) {
            return false;
        }
    }

    void expect_song_kept(sim::Player const& p, bool succeeded, std::string const& fault) const
    {
        SCOPED_TRACE(fault);
        auto const& s = GetParam();
        // The song is recognised by its bytes and not by its record, since a broken operation may
        // leave any number or title on it.
        auto const data = song_bytes(1000, kSong);
        bool kept = false;
        bool renamed = false;
        for (auto const& f : p.files(s.mem_unit)) {
            if (f.content != data) continue;
            // by the bytes stored: GBK kept by the card reads as the repaired text too
            bool const has_new_title = test::title_field_bytes(f.record) == expected_title() &&
                                       (record_of(f).bits & core::kBitsNeedsRepair) == 0;
            // A copy under number 7 counts whatever its title. Under another number it counts only
            // with the new title and a clear repair bit, so a copy under 8 still titled as before
            // does not save the song.
            kept = kept || f.file_no() == kSong || has_new_title;
            renamed = renamed || has_new_title;
        }
        EXPECT_TRUE(kept) << "the song is gone";
        // Holds in one direction only: an operation may report failure after the new record was
        // written, but it must not report success without one.
        if (succeeded) {
            EXPECT_TRUE(renamed) << "success reported, but no copy carries the new record";
        }
        // The neighbouring song must come through untouched, which catches a delete or write aimed
        // at the wrong file.
        auto const other = p.find(s.mem_unit, 3);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->content, song_bytes(1000, 3));
    }
};

// A run without faults shows which calls the operation makes. Then the operation is repeated once
// for each kind of fault and each position, every time on a new player, and the same check
// follows.
TEST_P(EveryFault, LeavesTheSongUnderItsOldNumberOrAConfirmedNewOne)
{
    core::ScopedPauseHook no_waiting{[](std::chrono::milliseconds) {}};
    auto const clean = make_player();
    bool const clean_success = operate(*clean);
    ASSERT_EQ(clean_success, !GetParam().never_commits);
    expect_song_kept(*clean, clean_success, "no fault");
    // The positions to fail, counted as each fault counts them: all calls, or the calls of its kind.
    auto const trace = clean->trace();
    std::vector<std::size_t> every_call(trace.size());
    // Fault positions count from 1, so a trace of five calls gives 1 to 5.
    std::iota(every_call.begin(), every_call.end(), 1);
    std::vector<std::size_t> bulk_reads;
    std::vector<std::size_t> packet_reads;   // a block's bytes carry no magic to get wrong
    std::vector<std::size_t> requests;
    for (auto const& e : trace) {
        if (e.kind == sim::CallKind::BulkIn) {
            bulk_reads.push_back(bulk_reads.size() + 1);
            // Stores the position among all bulk reads, because that is how a BulkIn fault counts.
            // If a packet, a block and a packet are read, bulk_reads is 1, 2, 3 and packet_reads
            // is 1, 3.
            if (e.length == core::kPacketSize) packet_reads.push_back(bulk_reads.back());
        }
        if (e.kind == sim::CallKind::ControlIn) requests.push_back(requests.size() + 1);
    }

    struct Sweep {
        std::string_view name;
        // Serves as a pattern; the loop copies it and fills in the position.
        sim::Fault fault;
        std::vector<std::size_t> positions;
    };
    std::vector<Sweep> const sweeps = {
        {"transport error", {.effect = sim::Fault::Effect::TransportError}, every_call},
        {"wrong magic",
         {.effect = sim::Fault::Effect::Magic, .kind = sim::CallKind::BulkIn, .magic = "SRIOFMTD"},
         packet_reads},
        {"short read",
         {.effect = sim::Fault::Effect::Truncate, .kind = sim::CallKind::BulkIn, .length = 10},
         bulk_reads},
        {"refused request",
         {.effect = sim::Fault::Effect::Status, .kind = sim::CallKind::ControlIn, .status = 0x02},
         requests},
    };
    for (auto const& sweep : sweeps) {
        for (auto const nth : sweep.positions) {
            auto const p = make_player();
            auto fault = sweep.fault;
            fault.nth = nth;
            // A refused request is retried: refuse every attempt.
            std::size_t const repeats =
                fault.effect == sim::Fault::Effect::Status ? core::kCommandAttempts : 1;
            for (std::size_t k = 0; k < repeats; ++k) {
                // Consecutive positions cover the retries of one command. With four attempts, a
                // refusal at request 5 is set for requests 5 to 8, so the command fails for good
                // instead of recovering.
                fault.nth = nth + k;
                p->inject(fault);
            }
            bool const succeeded = operate(*p);
            expect_song_kept(*p, succeeded, fmt::format("{} at call {}", sweep.name, nth));
            if (HasFailure()) return;   // one broken position tells enough
        }
    }
}

// The flags in a row are ignores_title, never_commits, repair and batched, the last of which may
// be left out. The SD card rows all set the first, so they go through the fallback.
INSTANTIATE_TEST_SUITE_P(RenameAndRepair, EveryFault,
                         ValuesIn(std::vector<Scenario>{
                             {"RenameInPlace", kInternal, false, false, false},
                             {"RenameThroughTheFallback", kSdCard, true, false, false},
                             {"RenameWithAnUploadNeverStored", kSdCard, true, true, false},
                             {"RepairInPlace", kInternal, false, false, true},
                             {"RepairThroughTheFallback", kSdCard, true, false, true},
                             {"BatchRenameThroughTheFallback", kSdCard, true, false, false, true},
                         }),
                         [](auto const& case_info) { return case_info.param.name; });

// A player that hands a freed number to the next song, and an SD card that keeps old titles: the
// renamed song's number is free once it has its new copy, and the next upload takes it.
TEST_F(PlayerTest, ASongStoredUnderARenamedSongsOldNumberStaysOutOfItsPlaylists)
{
    auto modes = player.modes();
    // The card holds 1, 2 and 3, so the renamed copy gets 4 while the old one still exists.
    // Deleting the old one frees 2, the lowest number for the next upload.
    modes.numbers = sim::NumberAllocation::ReuseLowest;
    modes.overwrite_ignores_title[kSdCard] = true;
    player.set_modes(modes);
    player.seed(kSdCard, song(1, 1, "Other"));
    player.seed(kSdCard, song(2, 2, "Old title"));
    // An entry's unit is relative to the playlist's own: this list reaches song 2 as kSameUnit,
    // the one in the internal memory reaches it as kOtherUnit. Both kinds of reference have to be
    // updated.
    player.seed(kSdCard, playlist(3, 3, {{1, kSameUnit}, {2, kSameUnit}}));
    player.seed(kInternal, playlist(1, 1, {{2, kOtherUnit}}));

    run(core::rename_song_title(*transport, kSdCard, 2, "New title", fixed_clock(kNow)));
    auto const content = song_bytes(1000, 9);
    core::RioFile stranger;
    stranger.type = core::kTypeMpg3;
    stranger.title = "Stranger";
    stranger.name = "D:\\Stranger.mp3";
    stranger.size = static_cast<std::uint32_t>(content.size());
    auto const stranger_no = run(core::upload_file(*transport, kSdCard, content, stranger));

    // The test means something only if the new song really got the freed number, so it stops here
    // otherwise.
    ASSERT_EQ(stranger_no, 2U);
    EXPECT_EQ(record(kSdCard, 4).title, "New title");
    // The entry is changed in its place from 2 to 4, and the order of the list stays. An entry
    // left at 2 would now play the new song.
    EXPECT_THAT(core::parse_fidl(player.find(kSdCard, 3)->content),
                ElementsAre(core::PlaylistEntry{1, kSameUnit}, core::PlaylistEntry{4, kSameUnit}));
    EXPECT_THAT(core::parse_fidl(player.find(kInternal, 1)->content),
                ElementsAre(core::PlaylistEntry{4, kOtherUnit}));
}

}   // namespace
}   // namespace sablo::test::rewrite
