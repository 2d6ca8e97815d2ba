/*
 * Tests the commands that rename songs, repair their encoding, turn titles into slugs, strip words
 * from them and manage playlists, against a simulated player. A test seeds files on unit 0
 * (internal memory) or unit 1 (the card), opens the player, invokes a command with JSON arguments,
 * then checks the answer. Beyond the answer it looks at the stored records, the progress events,
 * the log or the call trace, since a repair can report equal old and new titles while the bytes
 * differ. Seeding and player modes come before opening in most tests, and the song cache has to be
 * filled by a listing before a test can show that a command empties it.
 */
#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/test/leaving_player.hpp"
#include "sablo/test/log_capture.hpp"
#include "sablo/test/title_bytes.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;
using test::PlayerCommands;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Reads the title back from the player's own record, not from a command's answer. A missing file
// gives "<gone>", so a comparison fails with a readable value.
std::string stored_title(sim::Player const& player, core::MemUnit mem_unit, std::uint32_t file_no)
{
    auto const file = player.find(mem_unit, file_no);
    return file ? core::parse_rio_file(file->record).title : "<gone>";
}

// The file must exist: the lookup is used directly, with no fallback as in stored_title.
std::uint32_t stored_bits(sim::Player const& player, core::MemUnit mem_unit, std::uint32_t file_no)
{
    return core::parse_rio_file(player.find(mem_unit, file_no)->record).bits;
}

// Breaks every attempt of the control request that arrives `nth` from now.
void fail_control_in(sim::Player& player, std::size_t nth)
{
    // Four requests in a row are broken, so the retries fail as well. With nth = 206, these are
    // control requests 206, 207, 208 and 209.
    for (std::size_t attempt = 0; attempt < 4; ++attempt)
        player.inject({.effect = sim::Fault::Effect::TransportError,
                       .nth = nth + attempt,
                       .kind = sim::CallKind::ControlIn});
}

// GBK for 中文, flagged as garbled on the player's screen.
sim::SeedFile garbled(std::uint16_t slot, std::uint32_t file_no)
{
    auto file = test::song(slot, file_no, "");
    // The raw bytes take the place of the empty title given above. Bit 0 of 0x111 is the one the
    // repair commands read as "needs repair"; the tests clear or keep it separately from the other
    // bits.
    file.title_raw = std::vector<std::uint8_t>{0xD6, 0xD0, 0xCE, 0xC4};
    file.bits = 0x111;
    return file;
}

// The previews work on the titles sent with the request, so the player is never opened here.
TEST(TitlePreviews, ReadItemsInBothFormsAndNeedNoPlayer)
{
    PlayerCommands c;
    EXPECT_EQ(c.ok_text("preview_slug", R"({"items": []})"), "[]");
    EXPECT_EQ(c.ok_text("preview_strip", R"({"items": [], "customWords": []})"), "[]");
    // The array form is file number, memory unit, title, in that order. The object form below
    // names the same three and carries an extra key "x", which must not change the answer.
    auto const as_array =
        c.ok_text("preview_strip", R"({"items": [[12, 5, "Song (Live) 高清"]], "customWords": []})");
    auto const as_object = c.ok_text(
        "preview_strip",
        R"({"items": [{"title": "Song (Live) 高清", "memUnit": 5, "fileNo": 12, "x": 0}], "customWords": []})");
    EXPECT_EQ(as_array, as_object);
    EXPECT_EQ(
        as_array,
        R"([{"file_no":12,"mem_unit":5,"original":"Song (Live) 高清","new_title":"Song","changed":true}])");
    EXPECT_EQ(c.ok_text("preview_slug", R"({"items": [[1, 0, "abc"]]})"),
              R"([{"file_no":1,"mem_unit":0,"original":"abc","new_title":"abc","changed":false}])");
    EXPECT_EQ(c.err("preview_strip", R"({"items": [[1, 0, "abc"]]})"),
              "command preview_strip missing required key customWords");
    // Both arguments are of the wrong type; the error names items, so that one is checked first.
    EXPECT_EQ(
        c.err("preview_strip", R"({"items": 1, "customWords": 2})"),
        "invalid args `items` for command `preview_strip`: invalid type: integer `1`, expected a sequence");
}

// Unit 0 holds a plain song 1, a garbled song 2, a song 3 without a title and a flagged playlist
// 4; unit 1 holds a garbled song 8. The counts in the tests below follow from this set: three
// songs to repair, two on unit 0 and one on unit 1.
class RenameCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        c.player->seed(0, test::song(1, 1, "Old"));
        c.player->seed(0, garbled(2, 2));
        auto nameless = garbled(3, 3);
        // With no title in the record, the song is listed under its file name without folder and
        // extension, here "track01".
        nameless.name = "D:\\Music\\track01.mp3";
        nameless.title_raw.reset();
        c.player->seed(0, nameless);
        auto flagged_list = test::playlist(4, 4, "List");
        // The playlist carries the same flag as the garbled songs, so a repair that went by the
        // flag alone would pick it up.
        flagged_list.bits = 0x111;
        c.player->seed(0, flagged_list);
        c.player->seed(1, garbled(1, 8));
        c.open();
        // Both units are listed so that both caches are full; otherwise a later check that a cache
        // is empty would prove nothing.
        c.ok("list_songs", R"({"memUnit": 0})");
        c.ok("list_songs", R"({"memUnit": 1})");
    }
    PlayerCommands c;
};

TEST_F(RenameCommands, RenameWritesTheTitleAndEmptiesItsUnitsSlot)
{
    EXPECT_EQ(c.ok_text("rename_song", R"({"fileNo": 1, "memUnit": 0, "newTitle": "New"})"), R"("New")");
    EXPECT_EQ(stored_title(*c.player, 0, 1), "New");
    EXPECT_FALSE(c.cached(0));
    EXPECT_TRUE(c.cached(1));
    EXPECT_THAT(c.recorder.events(), IsEmpty());   // a rewrite reports no transfer progress

    // Song 99 does not exist, so the rename fails on unit 1, whose cache was still full just
    // above.
    EXPECT_EQ(c.err("rename_song", R"({"fileNo": 99, "memUnit": 1, "newTitle": "x"})"),
              "device error: download_file: file 99 not found on memUnit 1 (slot iteration hit empty slot)");
    // a failed rename may have left a copy behind: its unit is listed afresh
    EXPECT_FALSE(c.cached(1));
    EXPECT_EQ(c.err("rename_song", R"({"fileNo": 1, "memUnit": 0})"),
              "command rename_song missing required key newTitle");
}

// The record holds 64 bytes: 22 three-byte characters keep 21 whole, and the answer is what stayed.
TEST_F(RenameCommands, RenameToATitleLongerThanTheRecordAnswersTheTitleStored)
{
    std::string long_title;
    for (int i = 0; i < 22; ++i)
        long_title += "歌";
    auto const answer =
        c.ok_text("rename_song", R"({"fileNo": 1, "memUnit": 0, "newTitle": ")" + long_title + R"("})");
    // The cut is counted in bytes: 22 characters make 66 bytes, and 21 whole ones make 63. A 64th
    // byte would be the first third of another character.
    auto const kept = long_title.substr(0, 63);
    EXPECT_EQ(answer, "\"" + kept + "\"");
    EXPECT_EQ(stored_title(*c.player, 0, 1), kept);
}

TEST_F(RenameCommands, RepairWritesTheDecodedTitleWithTheFlagCleared)
{
    // The original is already "中文" because the listing decodes the GBK bytes. Old and new title
    // are therefore equal, and it is the result field that tells a rewrite took place.
    EXPECT_EQ(
        c.ok_text("repair_song_encoding", R"({"fileNo": 8, "memUnit": 1})"),
        R"({"file_no":8,"mem_unit":1,"success":true,"original":"中文","new_title":"中文","error":"","result":"changed"})");
    EXPECT_EQ(stored_title(*c.player, 1, 8), "中文");
    EXPECT_EQ(stored_bits(*c.player, 1, 8) & 1u, 0u);
    EXPECT_FALSE(c.cached(1));
    EXPECT_TRUE(c.cached(0));
}

TEST_F(RenameCommands, RepairPreviewListsFlaggedSongsOfBothUnits)
{
    // Song 1 is missing from the answer because its flag is clear, and playlist 4 because it is no
    // song. The entries count as changed although both titles read the same.
    EXPECT_EQ(c.ok_text("preview_repair_encoding"),
              R"([{"file_no":2,"mem_unit":0,"original":"中文","new_title":"中文","changed":true},)"
              R"({"file_no":3,"mem_unit":0,"original":"track01","new_title":"track01","changed":true},)"
              R"({"file_no":8,"mem_unit":1,"original":"中文","new_title":"中文","changed":true}])");
    // A preview writes nothing, so the cached list stays valid and is kept.
    EXPECT_TRUE(c.cached(0));

    // unit 1's scan breaks (after unit 0's four records, 200 empty slots and storage figures): a
    // unit not read is not one without broken titles
    fail_control_in(*c.player, 206);
    EXPECT_THAT(c.err("preview_repair_encoding"), StartsWith("列出 mem_unit 1 失败: USB transport error: "));
}

TEST_F(RenameCommands, RepairAllReportsAFailedScanFirstAndAnEventBeforeEachSong)
{
    c.recorder.clear();
    // Unit 0 uses up its 4 records, 200 empty slots and the storage figures first; request 206 and
    // its retries then fall into the scan of unit 1.
    fail_control_in(*c.player, 206);
    auto const outcomes = c.ok("repair_all_songs_encoding");
    ASSERT_EQ(outcomes.size(), 3u);
    // File number 0 marks an item that stands for a whole unit instead of a song.
    EXPECT_EQ(outcomes[0]["file_no"], 0);
    EXPECT_EQ(outcomes[0]["mem_unit"], 1);
    EXPECT_EQ(outcomes[0]["success"], false);
    EXPECT_THAT(outcomes[0]["error"].get<std::string>(),
                StartsWith("列出 mem_unit 1 失败: USB transport error: control_in(req=0x69): "));
    EXPECT_EQ(outcomes[1].dump(),
              R"({"file_no":2,"mem_unit":0,"success":true,"original":"中文","new_title":"中文","error":"",)"
              R"("result":"changed"})");
    EXPECT_EQ(outcomes[2]["original"], "track01");
    // Only the two songs found on unit 0 are counted. The item for the failed scan gets no event
    // and is left out of the total.
    EXPECT_THAT(
        test::event_lines(c.recorder),
        ElementsAre(
            R"(rename-progress {"current":1,"total":2,"current_title":"中文","phase":"修复编码"})",
            R"(rename-progress {"current":2,"total":2,"current_title":"track01","phase":"修复编码"})"));
    EXPECT_EQ(stored_bits(*c.player, 0, 2) & 1u, 0u);
    EXPECT_EQ(stored_bits(*c.player, 0, 4) & 1u, 1u);   // a playlist is never repaired
    EXPECT_EQ(stored_bits(*c.player, 1, 8) & 1u, 1u);   // its unit could not be scanned
    // Both caches are emptied, even that of unit 1, where the scan failed and nothing was written.
    EXPECT_FALSE(c.cached(0));
    EXPECT_FALSE(c.cached(1));
}

// The scan's lines: each song found, then the unit's count of songs and of those passed over (no
// number follows to_repair_in_this_mu), then the total.
TEST_F(RenameCommands, RepairAllLogsEachSongFoundAndEachUnitsCounts)
{
    test::LogCapture log("sablo_commands::commands");
    c.ok("repair_all_songs_encoding");
    std::vector<std::string> scan_lines;
    // Other lines of the same log target are dropped, so the comparison covers just the scan. Unit
    // 0 counts 3 songs with 1 passed over ("Old"), and the playlist is in neither number; 2 songs
    // from unit 0 and 1 from unit 1 give the final 3.
    for (auto const& line : log.lines())
        if (line.starts_with("info repair_all_songs_encoding: ")) scan_lines.push_back(line);
    EXPECT_THAT(
        scan_lines,
        ElementsAre(
            "info repair_all_songs_encoding: mem_unit=0 file_no=2 title=中文 bits=0x111 -> needs repair "
            "(bit0=1)",
            "info repair_all_songs_encoding: mem_unit=0 file_no=3 title=track01 bits=0x111 -> needs repair "
            "(bit0=1)",
            "info repair_all_songs_encoding: mem_unit=0 total=3 to_repair_in_this_mu skipped=1",
            "info repair_all_songs_encoding: mem_unit=1 file_no=8 title=中文 bits=0x111 -> needs repair "
            "(bit0=1)",
            "info repair_all_songs_encoding: mem_unit=1 total=1 to_repair_in_this_mu skipped=0",
            "info repair_all_songs_encoding: total to repair across both mem_units = 3"));
}

// "Old" reads right already: it is left as it is and told apart from a song repaired.
TEST_F(RenameCommands, RepairSelectedTakesThePagesTitlesAndGoesOnAfterAFailure)
{
    c.recorder.clear();
    // Drops the calls made while the fixture was set up, so the count of rewrites further down
    // starts at this command.
    c.player->clear_trace();
    // The three items cover the three results: 99 is not on the player, 1 needs nothing, 2 is
    // garbled. The failure comes first to show that the batch goes on after it.
    auto const outcomes =
        c.ok("repair_selected_encoding", R"({"items": [[99, 0, "Gone"], [1, 0, "Old"], [2, 0, "中文"]]})");
    EXPECT_EQ(
        outcomes.dump(),
        R"([{"file_no":99,"mem_unit":0,"success":false,"original":"Gone","new_title":"Gone","error":)"
        R"("播放器上的这首歌曲已变更（内置存储，编号 99）","result":"failed"},)"
        R"({"file_no":1,"mem_unit":0,"success":true,"original":"Old","new_title":"Old","error":"无需修复",)"
        R"("result":"unchanged"},)"
        R"({"file_no":2,"mem_unit":0,"success":true,"original":"中文","new_title":"中文","error":"",)"
        R"("result":"changed"}])");
    // one song rewritten: the one that needed it
    std::size_t rewrites = 0;
    // Both ways of storing a song are counted, the overwrite in place and the write of a new copy,
    // so neither could slip in for the failed or the unchanged song.
    for (auto const& call : c.player->trace())
        if (call.kind == sim::CallKind::ControlIn &&
            (call.setup.request == core::kOpRioOvwrt || call.setup.request == core::kOpRioWrite))
            ++rewrites;
    EXPECT_EQ(rewrites, 1u);
    EXPECT_EQ(stored_bits(*c.player, 0, 2) & 1u, 0u);
    // Here each item counts towards the total, also the failed and the unchanged one, and its
    // event carries the title the page sent.
    EXPECT_THAT(
        test::event_lines(c.recorder),
        ElementsAre(R"(rename-progress {"current":1,"total":3,"current_title":"Gone","phase":"修复编码"})",
                    R"(rename-progress {"current":2,"total":3,"current_title":"Old","phase":"修复编码"})",
                    R"(rename-progress {"current":3,"total":3,"current_title":"中文","phase":"修复编码"})"));
    EXPECT_FALSE(c.cached(0));
    // No item was on unit 1, yet its cache is emptied too.
    EXPECT_FALSE(c.cached(1));

    // Fills the cache of unit 1 again, so the check after the empty batch can show that even a
    // batch without items empties it.
    c.ok("list_songs", R"({"memUnit": 1})");
    c.recorder.clear();
    EXPECT_EQ(c.ok_text("repair_selected_encoding", R"({"items": []})"), "[]");
    EXPECT_THAT(c.recorder.events(), IsEmpty());
    EXPECT_FALSE(c.cached(1));
}

// Each command that repairs a song, with the song 8 of unit 1 as its only item.
struct RepairCommand {
    char const* name;
    // The full JSON arguments, written so that each command reaches the same song.
    char const* args;
};

class RepairOnACardThatKeepsTitles : public ::testing::TestWithParam<RepairCommand> {};

// The card keeps the GBK bytes of the in-place rewrite, which read as the repaired text too: the
// song is stored again as a new copy, and the answer tells a change only once the player holds it.
TEST_P(RepairOnACardThatKeepsTitles, AnswersChangedOnceThePlayerHoldsTheTitleInUtf8)
{
    PlayerCommands c;
    auto modes = c.player->modes();
    // The index is the memory unit, so only the card behaves this way. The modes are copied,
    // changed and set back as a whole.
    modes.overwrite_ignores_title[1] = true;
    c.player->set_modes(modes);
    c.player->seed(1, garbled(1, 8));
    c.open();

    auto const answer = c.ok(GetParam().name, GetParam().args);

    // The command for a single song answers one object; the two batch commands answer an array
    // with an item for each song.
    if (answer.is_array()) {
        ASSERT_EQ(answer.size(), 1U);
        EXPECT_EQ(answer[0]["success"], true) << answer[0]["error"];
        EXPECT_EQ(answer[0]["result"], "changed");
    } else {
        EXPECT_EQ(answer["result"], "changed");
    }
    auto const files = c.player->files(1);
    ASSERT_EQ(files.size(), 1U);
    // The song now has another number and is still the only file, so the new copy was stored and
    // the old one removed.
    EXPECT_NE(files[0].file_no(), 8U);
    // The raw bytes are compared because the parsed title would read "中文" for the old GBK bytes as
    // well and hide a repair that did not take.
    EXPECT_EQ(test::title_field_bytes(files[0].record), "中文");
    EXPECT_EQ(core::parse_rio_file(files[0].record).bits & core::kBitsNeedsRepair, 0U);
}

// The command name becomes the test name. It has to consist of letters, digits and underscores,
// which these names do.
INSTANTIATE_TEST_SUITE_P(
    EachRepair, RepairOnACardThatKeepsTitles,
    ::testing::Values(RepairCommand{"repair_song_encoding", R"({"fileNo": 8, "memUnit": 1})"},
                      RepairCommand{"repair_selected_encoding", R"({"items": [[8, 1, "中文"]]})"},
                      RepairCommand{"repair_all_songs_encoding", "{}"}),
    [](auto const& case_info) { return std::string(case_info.param.name); });

// A song chosen twice is repaired once: by the second item its number may name nothing, as the
// repair stored a new copy, and the song holds what a repair stores.
TEST(RepairSelected, RepairsASongChosenTwiceOnce)
{
    PlayerCommands c;
    auto modes = c.player->modes();
    // This mode forces the new copy, and with it the new number that makes the second item point
    // at nothing.
    modes.overwrite_ignores_title[1] = true;
    c.player->set_modes(modes);
    c.player->seed(1, garbled(1, 8));
    c.open();

    auto const outcomes = c.ok("repair_selected_encoding", R"({"items": [[8, 1, "中文"], [8, 1, "中文"]]})");

    ASSERT_EQ(outcomes.size(), 2U);
    EXPECT_EQ(outcomes[0]["result"], "changed");
    // The second item must not be reported as failed, as an unknown number otherwise is: its song
    // was dealt with by the first item of the same batch.
    EXPECT_EQ(outcomes[1]["result"], "unchanged");
    EXPECT_EQ(outcomes[1]["error"], "无需修复");
    auto const files = c.player->files(1);
    // A second repair could have left another copy behind; one file shows it did not.
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(test::title_field_bytes(files[0].record), "中文");
}

// A chosen song is left as it is only when its repair would store the very bytes its record holds;
// whatever its flag says, any other is repaired.
TEST(RepairSelected, LeavesAloneOnlyASongTheRepairWouldStoreByteForByte)
{
    std::string const gbk = "\xD6\xD0\xCE\xC4";   // 中文
    std::string const twice = "CanÃ§Ã£o";         // the UTF-8 of Canção read as Latin-1 and stored again
    struct Case {
        std::string_view name;
        std::string title;   // the title field's bytes
        std::uint32_t bits;
        std::string shown;   // as the listing showed it, and as repaired
        bool changed;
    };
    // The flag alone does not settle the result. For "中文" in UTF-8, 0x111 leads to a rewrite and
    // 0x110 does not, while "Old" is left alone under 0x111 as well. GBK bytes are rewritten even
    // with the flag clear.
    std::vector<Case> const cases = {
        {"GBK of another writer, flag clear", gbk, 0x000, "中文", true},
        {"GBK under a host's flags", gbk, 0x110, "中文", true},
        {"a double encoding of another writer, flag clear", twice, 0x000, "Canção", true},
        {"UTF-8, flagged", "中文", 0x111, "中文", true},
        {"UTF-8 under a host's flags", "中文", 0x110, "中文", false},
        {"ASCII of another writer", "Old", 0x000, "Old", false},
        {"ASCII, flagged", "Old", 0x111, "Old", false},
    };
    for (auto const& t : cases) {
        SCOPED_TRACE(t.name);
        // Each case gets its own player, so file 5 always starts from the record of that case.
        PlayerCommands c;
        auto file = test::song(1, 5, "");
        file.title_raw = std::vector<std::uint8_t>(t.title.begin(), t.title.end());
        file.bits = t.bits;
        c.player->seed(0, file);
        c.open();
        auto const before = c.player->files(0);

        // The item carries the title as shown, not the stored bytes, just as a page would send it
        // back after a listing.
        auto const outcomes =
            c.ok("repair_selected_encoding",
                 ordered_json{{"items", ordered_json::array({ordered_json::array({5, 0, t.shown})})}}.dump());

        ASSERT_EQ(outcomes.size(), 1U);
        EXPECT_EQ(outcomes[0]["success"], true) << outcomes[0]["error"];
        EXPECT_EQ(outcomes[0]["result"], t.changed ? "changed" : "unchanged");
        if (!t.changed) {
            EXPECT_EQ(outcomes[0]["error"], "无需修复");
            // All files of the unit are compared with the copy taken before the command, so a flag
            // cleared on the side would also be noticed.
            EXPECT_EQ(c.player->files(0), before);
            continue;
        }
        // On this player the overwrite takes the title, so the song keeps its number 5 and can be
        // looked up by it.
        auto const stored = c.player->find(0, 5);
        ASSERT_TRUE(stored);
        EXPECT_EQ(test::title_field_bytes(stored->record), t.shown);
        EXPECT_EQ(core::parse_rio_file(stored->record).bits & core::kBitsNeedsRepair, 0U);
    }
}

// Titles another program stored in a Western code page list as written, and no repair replaces
// their bytes by a reading of them: every repair leaves such a record as it was, flag and all,
// while the Chinese one beside them is repaired.
TEST(RepairEncoding, LeavesATitleReadAsWesternAsItWas)
{
    struct Western {
        std::string shown;
        std::string bytes;   // Windows-1252
    };
    // A hex escape takes in all hex digits that follow it, so the letter after each one must not
    // be a to f. A new title with such a letter needs its literal split there.
    std::vector<Western> const western = {
        {"Björk", "Bj\xF6rk"},   {"Père Noël", "P\xE8re No\xEBl"},
        {"Müller", "M\xFCller"}, {"“Hello”", "\x93Hello\x94"},
        {"Jää", "J\xE4\xE4"},
    };
    // The Western songs take the numbers 1 to 5, so the Chinese one gets 6. Added titles move it
    // along by themselves.
    auto const chinese_no = static_cast<std::uint32_t>(western.size() + 1);
    // Builds the same player for each command: the Western songs, with number and slot alike, the
    // garbled song after them, and a flagged Western playlist as file 40. It also opens the
    // player, so the commands can follow at once.
    auto const seeded = [&](PlayerCommands& c) {
        for (std::uint32_t no = 1; no < chinese_no; ++no) {
            auto file = test::song(static_cast<std::uint16_t>(no), no, "");
            auto const& bytes = western[no - 1].bytes;
            file.title_raw = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
            file.bits = 0x111;
            c.player->seed(0, file);
        }
        c.player->seed(0, garbled(static_cast<std::uint16_t>(chinese_no), chinese_no));
        auto mix = sim::playlist(20, 40, "Mix");
        mix.title_raw = std::vector<std::uint8_t>{'B', 'j', 0xF6, 'r', 'k', ' ', 'M', 'i', 'x'};
        mix.bits = 0x111;
        c.player->seed(0, mix);
        c.open();
    };
    // Holds the Western songs only; the garbled song is left out, so the repair of chosen songs
    // must answer "unchanged" for each item.
    auto items = ordered_json::array();
    for (std::uint32_t no = 1; no < chinese_no; ++no)
        items.push_back(ordered_json::array({no, 0, western[no - 1].shown}));
    struct Repair {
        std::string command;
        std::string args;
    };
    std::vector<Repair> repairs = {
        {"repair_playlist_encoding", R"({"playlistFileNo": 40, "playlistMemUnit": 0})"},
        {"repair_selected_encoding", ordered_json{{"items", items}}.dump()},
        {"repair_all_songs_encoding", "{}"},
    };
    // The single repair is run once for each Western song, which makes 3 + 5 = 8 runs in all.
    for (std::uint32_t no = 1; no < chinese_no; ++no)
        repairs.push_back({"repair_song_encoding", fmt::format(R"({{"fileNo": {}, "memUnit": 0}})", no)});

    {
        PlayerCommands c;
        seeded(c);
        // Before any repair, the listing must already show the Western titles correctly. Otherwise
        // "left as it was" could mean that a badly shown title stays so.
        auto const listed = c.ok("list_songs", R"({"memUnit": 0})");
        for (std::uint32_t no = 1; no < chinese_no; ++no)
            EXPECT_EQ(listed[no - 1]["title"], western[no - 1].shown);
        EXPECT_EQ(c.ok("list_playlists", R"({"memUnit": 0})")[0]["title"], "Björk Mix");
        // Although all the songs carry the flag, the preview offers just the one with the Chinese
        // title.
        auto const offered = c.ok("preview_repair_encoding");
        EXPECT_EQ(offered.size(), 1U);
        EXPECT_EQ(offered.at(0)["file_no"], chinese_no);
    }
    // Each command meets a freshly seeded player, so no run can profit from or be spoiled by the
    // one before.
    for (auto const& repair : repairs) {
        SCOPED_TRACE(repair.command + " " + repair.args);
        PlayerCommands c;
        seeded(c);
        auto const before = c.player->files(0);
        auto const answer = c.ok(repair.command, repair.args);
        if (repair.command == "repair_selected_encoding") {
            ASSERT_EQ(answer.size(), western.size());
            for (auto const& outcome : answer)
                EXPECT_EQ(outcome["result"], "unchanged") << outcome.dump();
        }
        // This is the one command in the list that reaches the Chinese song; repairing it shows
        // that the scan ran and passed over the others by choice.
        if (repair.command == "repair_all_songs_encoding") {
            ASSERT_EQ(answer.size(), 1U);
            EXPECT_EQ(answer[0]["file_no"], chinese_no);
            EXPECT_EQ(answer[0]["result"], "changed");
            EXPECT_EQ(stored_title(*c.player, 0, chinese_no), "中文");
        }
        for (auto const& then : before) {
            // The Chinese song may have changed and is left out. The other records, the playlist's
            // included, must be the same byte for byte, flag and all.
            if (then.file_no() == chinese_no) continue;
            auto const now = c.player->find(0, then.file_no());
            ASSERT_TRUE(now) << then.file_no();
            EXPECT_EQ(now->record, then.record) << then.file_no();
        }
    }
}

// One song's repair answers the outcome a batch gives it. A record it would leave as it is is told
// from the record alone: the player is pulled out at the first download, and the answer is still
// "unchanged" with the record as it was.
TEST(RepairOneSong, AnswersItsOutcomeAndDecidesFromTheRecordBeforeAnyDownload)
{
    struct Case {
        std::string_view name;
        std::string title;   // the title field's bytes
        std::uint32_t bits;
        std::string shown;
    };
    std::vector<Case> const cases = {
        {"Western of another writer, flagged", "Bj\xF6rk", 0x111, "Björk"},
        {"ASCII, flagged", "Old", 0x111, "Old"},
        {"UTF-8 under a host's flags", "中文", 0x110, "中文"},
    };
    for (auto const& t : cases) {
        SCOPED_TRACE(t.name);
        PlayerCommands c;
        auto file = test::song(1, 5, "");
        file.title_raw = std::vector<std::uint8_t>(t.title.begin(), t.title.end());
        file.bits = t.bits;
        c.player->seed(0, file);
        c.open();
        auto const before = c.player->files(0);
        std::size_t calls_after_leaving = 0;
        // The swap comes after the opening, so the command meets the player that leaves at a
        // download. Without the swap, a needless download would go unnoticed, as the record would
        // end up the same.
        c.context.state.device->try_lock()->replace(
            std::make_unique<test::LeavingPlayer>(c.player, core::kOpRioRead, 0, calls_after_leaving));

        auto const outcome = c.ok("repair_song_encoding", R"({"fileNo": 5, "memUnit": 0})");

        // The inner parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ(outcome, (ordered_json{{"file_no", 5},
                                         {"mem_unit", 0},
                                         {"success", true},
                                         {"original", t.shown},
                                         {"new_title", t.shown},
                                         {"error", "无需修复"},
                                         {"result", "unchanged"}}));
        // The player was not called after leaving, which together with the successful answer shows
        // that no download was tried.
        EXPECT_EQ(calls_after_leaving, 0U);
        EXPECT_EQ(c.player->files(0), before);
    }
}

TEST_F(RenameCommands, SlugBatchSkipsUnchangedTitlesAndReportsAfterEachSong)
{
    c.recorder.clear();
    // The items mix the object form with the array form. One needs no change, one is converted and
    // one names a song that does not exist.
    auto const outcomes =
        c.ok("batch_slug_songs",
             R"({"items": [{"fileNo": 1, "memUnit": 0, "title": "abc"}, [8, 1, "中文"], [77, 0, "你好"]]})");
    ASSERT_EQ(outcomes.size(), 3u);
    // The skip is decided from the title in the item: the player holds "Old", but "abc" is already
    // a slug, so the answer repeats "abc" and the player's title is not looked at.
    EXPECT_EQ(
        outcomes[0].dump(),
        R"({"file_no":1,"mem_unit":0,"success":true,"original":"abc","new_title":"abc","error":"无需转换",)"
        R"("result":"unchanged"})");
    EXPECT_EQ(outcomes[1]["success"], true);
    EXPECT_EQ(outcomes[1]["error"], "");
    EXPECT_EQ(outcomes[1].value("result", ""), "changed");
    EXPECT_EQ(outcomes[2].value("result", ""), "failed");
    EXPECT_EQ(stored_title(*c.player, 1, 8), outcomes[1]["new_title"].get<std::string>());
    EXPECT_NE(outcomes[1]["new_title"], "中文");
    EXPECT_EQ(outcomes[2]["success"], false);
    // The total is 2, as the skipped item is left out of it. Its event still comes, with the count
    // at 0, and the failed song moves the count like the converted one.
    EXPECT_THAT(
        test::event_lines(c.recorder),
        ElementsAre(R"(rename-progress {"current":0,"total":2,"current_title":"（跳过）","phase":"转拼音"})",
                    R"(rename-progress {"current":1,"total":2,"current_title":"","phase":"转拼音"})",
                    R"(rename-progress {"current":2,"total":2,"current_title":"","phase":"转拼音"})"));
    EXPECT_EQ(stored_title(*c.player, 0, 1), "Old");   // the skipped song is not written
    EXPECT_FALSE(c.cached(0));
    EXPECT_FALSE(c.cached(1));
}

TEST_F(RenameCommands, StripAllWalksBothUnitsAndAnswersOneThatCannotBeListedAsAnItem)
{
    // Added after the fixture listed unit 1, so it appears as the fifth outcome only if the batch
    // scans the unit again and does not use the cached list.
    c.player->seed(1, test::song(2, 9, "Card Song [MV]"));
    c.recorder.clear();
    auto const outcomes = c.ok("batch_strip_all_songs", R"({"customWords": ["Old"]})");
    // unit 0: Old, 中文, track01; unit 1: 中文, Card Song [MV]
    ASSERT_EQ(outcomes.size(), 5u);
    EXPECT_EQ(outcomes[0]["file_no"], 1);
    EXPECT_EQ(outcomes[4]["new_title"], "Card Song");
    EXPECT_EQ(stored_title(*c.player, 1, 9), "Card Song");
    // the count is of the two songs the batch changes, "Old" and the card's; a skip moves none
    std::vector<std::pair<int, int>> counts;
    // "Old" moves the count to 1, the three skipped songs repeat 1 of 2, and the card's song
    // brings it to 2 of 2.
    for (auto const& event : c.recorder.events()) {
        counts.emplace_back(event.payload["current"].get<int>(), event.payload["total"].get<int>());
        EXPECT_EQ(event.payload["phase"], "去词");
    }
    EXPECT_THAT(counts, ::testing::ElementsAre(std::pair{1, 2}, std::pair{1, 2}, std::pair{1, 2},
                                               std::pair{1, 2}, std::pair{2, 2}));

    // the internal memory's listing breaks at its first slot: only the card's songs are worked, after
    // the item that says the internal memory was not listed
    c.recorder.clear();
    // The very next control request breaks, and that is the first one of unit 0's listing.
    fail_control_in(*c.player, 1);
    auto const cut = c.ok("batch_slug_all_songs");
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0]["mem_unit"], 0);
    EXPECT_EQ(cut[0]["result"], "failed");
    EXPECT_THAT(cut[0]["error"].get<std::string>(),
                StartsWith("列出 mem_unit 0 失败: USB transport error: "));
    // One event for each of the card's two songs; the item for the unlisted memory gets none, so 3
    // outcomes go with 2 events.
    EXPECT_EQ(c.recorder.events().size(), 2u);
}

TEST(PlaylistCommands, CreateAddListAndRepair)
{
    PlayerCommands c;
    auto card_song = test::song(1, 3, "Card");
    // The record holds 128 times the figure that is listed: 16384 here comes out as a bit_rate of
    // 128 below.
    card_song.bit_rate = 128 * 128;
    c.player->seed(1, card_song);
    auto here = test::song(1, 1, "Here");
    // Replaces the first four bytes of the content and leaves its size alone, so the content must
    // already have at least four; the song is still listed with 1000.
    std::copy_n("RIFF", 4, here.content.begin());
    c.player->seed(0, here);
    c.open();
    // Fills the cache of unit 0, which the playlist commands must leave full to the end.
    c.ok("list_songs", R"({"memUnit": 0})");

    auto const list_no = c.ok("create_playlist", R"({"name": "Mix", "memUnit": 0})");
    ASSERT_TRUE(list_no.is_number_unsigned());
    // The playlist is always on unit 0, while the song may come from either unit. The doubled
    // braces are how the format string writes a plain brace.
    auto const add = [&](std::uint32_t song, core::MemUnit mem_unit) {
        return c.ok_text(
            "add_song_to_playlist",
            fmt::format(
                R"({{"songFileNo": {}, "songMemUnit": {}, "playlistFileNo": {}, "playlistMemUnit": 0}})",
                song, mem_unit, list_no.get<std::uint32_t>()));
    };
    EXPECT_EQ(add(1, 0), "null");
    EXPECT_EQ(add(3, 1), "null");
    EXPECT_EQ(add(3, 1), "null");   // twice: listed twice
    // no such song: refused before anything is written
    EXPECT_EQ(
        c.err("add_song_to_playlist",
              fmt::format(
                  R"({{"songFileNo": 500, "songMemUnit": 0, "playlistFileNo": {}, "playlistMemUnit": 0}})",
                  list_no.get<std::uint32_t>())),
        "device error: download_file: file 500 not found on memUnit 0 (slot iteration hit empty slot)");

    // The songs come in the order they were added, each with its own unit, so one playlist can mix
    // songs of both. Song 3 is there twice, once for each time it was added.
    EXPECT_EQ(c.ok_text("list_playlist_songs", fmt::format(R"({{"playlistFileNo": {}, "memUnit": 0}})",
                                                           list_no.get<std::uint32_t>())),
              R"([{"file_no":1,"size":1000,"time":0,"name":"D:\\Here.mp3","title":"Here","artist":"Artist",)"
              R"("album":"Album","bit_rate":0,"mem_unit":0},)"
              R"({"file_no":3,"size":1000,"time":0,"name":"D:\\Card.mp3","title":"Card","artist":"Artist",)"
              R"("album":"Album","bit_rate":128,"mem_unit":1},)"
              R"({"file_no":3,"size":1000,"time":0,"name":"D:\\Card.mp3","title":"Card","artist":"Artist",)"
              R"("album":"Album","bit_rate":128,"mem_unit":1}])");
    EXPECT_EQ(c.ok("list_playlists", R"({"memUnit": 0})")[0]["name"], "Mix");
    EXPECT_EQ(
        c.ok_text("repair_playlist_encoding", fmt::format(R"({{"playlistFileNo": {}, "playlistMemUnit": 0}})",
                                                          list_no.get<std::uint32_t>())),
        "null");
    EXPECT_TRUE(c.cached(0));   // playlists never touch the song cache

    // A total of 0 makes the card count as not inserted, so creating a playlist on it is refused.
    c.player->set_total(1, 0);
    EXPECT_EQ(c.err("create_playlist", R"({"name": "x", "memUnit": 1})"),
              "device error: 内存单元 1 不存在（SD 卡未插入？）");
    // File 1 on unit 0 exists but is the song "Here", so the command has to look at what the file
    // is and not just whether it is there.
    EXPECT_EQ(c.err("add_song_to_playlist",
                    R"({"songFileNo": 1, "songMemUnit": 0, "playlistFileNo": 1, "playlistMemUnit": 0})"),
              "内置存储上编号 1 的文件不是歌单");
    // The unit is given as memUnit, the key the song commands use; it is not taken in place of
    // playlistMemUnit.
    EXPECT_EQ(c.err("repair_playlist_encoding", R"({"playlistFileNo": 1, "memUnit": 0})"),
              "command repair_playlist_encoding missing required key playlistMemUnit");
}

// A playlist named so could only be listed as its folder or the one above; nothing is written.
TEST(PlaylistCommands, CreateRefusesNamesThatReadAsAFolderOfThePath)
{
    PlayerCommands c;
    c.open();
    for (auto const* name : {"", ".", ".."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(c.err("create_playlist", fmt::format(R"({{"name": "{}", "memUnit": 0}})", name)),
                  "invalid args `name` for command `create_playlist`: 歌单名不能是空的、\".\" 或 \"..\"");
        // Checked after each name, so a refusal that first asked the player something would fail
        // here too.
        EXPECT_FALSE(c.touched_player());
    }
    // Three dots are an ordinary name, so the refusal goes by the exact names and not by a leading
    // dot.
    EXPECT_TRUE(c.ok("create_playlist", R"({"name": "...", "memUnit": 0})").is_number_unsigned());
}

}   // namespace
}   // namespace sablo::commands
