#include <algorithm>
#include <functional>
#include <future>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/commands/sync/rules_file.hpp"
#include "sablo/commands/sync/run_sync.hpp"
#include "sablo/core/api/send_command.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

std::string json_text(std::string_view text)
{
    return ordered_json(text).dump();
}

std::vector<std::string> sorted(ordered_json const& list)
{
    auto names = list.get<std::vector<std::string>>();
    std::sort(names.begin(), names.end());
    return names;
}

class SyncRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        c.player->seed(0, test::song(1, 1, "keep"));
        c.player->seed(0, test::song(2, 2, "gone"));
        c.player->seed(0, test::playlist(3, 3, "Road"));
        c.player->seed(0, test::song(4, 4, "song"));
        c.open();
    }

    // The unit's one rule, in place of the one it had.
    std::string add_rule(fs::path const& folder, int mem_unit = 0, std::string playlist = "null")
    {
        for (auto const& rule : c.ok("list_sync_rules"))
            if (rule["mem_unit"] == mem_unit)
                c.ok_text("delete_sync_rule",
                          fmt::format(R"({{"id": "{}"}})", rule["id"].get<std::string>()));
        EXPECT_EQ(c.ok_text("add_sync_rule",
                            fmt::format(R"({{"localPath": {}, "memUnit": {}, "playlistFileNo": {}}})",
                                        json_text(folder.string()), mem_unit, playlist)),
                  "null");
        return c.ok("list_sync_rules").back()["id"].get<std::string>();
    }
    void local(std::string const& name, std::size_t size = 3000) { music.write(name, test::bytes_of(size)); }
    ordered_json run(std::string const& id)
    {
        return c.ok("run_sync", fmt::format(R"({{"ruleId": "{}"}})", id));
    }
    std::string run_error(std::string const& id)
    {
        return c.err("run_sync", fmt::format(R"({{"ruleId": "{}"}})", id));
    }
    // The song names of a unit, from the player's own records.
    std::vector<std::string> names_on(core::MemUnit mem_unit)
    {
        std::vector<std::string> names;
        for (auto const& song : c.ok("list_songs", fmt::format(R"({{"memUnit": {}}})", mem_unit)))
            names.push_back(song["name"].get<std::string>());
        std::sort(names.begin(), names.end());
        return names;
    }
    ordered_json last_sync_at() { return c.ok("list_sync_rules").back()["last_sync_at"]; }

    test::DataHome home;
    test::PlayerCommands c;
    test::TempDir music;
};

TEST_F(SyncRun, MirrorsTheFolderOntoTheUnitAndLeavesPlaylistsAlone)
{
    local("keep.mp3");
    local("new.mp3");
    local("sub/deeper/other.mp3");
    local("Song.mp3");   // letter case counts: the device's song.mp3 is another name
    local("cover.jpg");
    auto const id = add_rule(music.path);
    c.ok("list_songs", R"({"memUnit": 0})");
    c.ok("list_songs", R"({"memUnit": 1})");

    auto const answer = run(id);
    std::vector<std::string> keys;
    for (auto const& [key, value] : answer.items())
        keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("added", "deleted", "skipped", "errors", "not_tried", "unknown"));
    EXPECT_THAT(sorted(answer["added"]), ElementsAre("Song.mp3", "new.mp3", "other.mp3"));
    EXPECT_THAT(sorted(answer["deleted"]), ElementsAre("gone.mp3", "song.mp3"));
    EXPECT_THAT(answer["skipped"], ElementsAre("keep.mp3"));
    EXPECT_THAT(answer["errors"], IsEmpty());
    EXPECT_FALSE(c.cached(0));
    EXPECT_TRUE(c.cached(1));
    EXPECT_THAT(names_on(0), ElementsAre("D:\\Song.mp3", "D:\\keep.mp3", "D:\\new.mp3", "D:\\other.mp3"));
    EXPECT_EQ(c.player->files(0)[2].file_no(), 3u) << "the playlist stays in its slot";
    EXPECT_TRUE(last_sync_at().is_number_unsigned());

    // a second run finds nothing to do
    auto const again = run(id);
    EXPECT_THAT(again["added"], IsEmpty());
    EXPECT_THAT(again["deleted"], IsEmpty());
    EXPECT_THAT(sorted(again["skipped"]), ElementsAre("Song.mp3", "keep.mp3", "new.mp3", "other.mp3"));
}

// Songs s001-s260 in slots 1-260. This player leaves a deleted song's slot empty, so a run that
// deletes 200 neighbours leaves the songs after them behind a run of 200 empty slots.
class SyncRunOverEmptiedSlots : public SyncRun {
protected:
    void SetUp() override
    {
        for (std::uint16_t slot = 1; slot <= 260; ++slot)
            c.player->seed(0, test::song(slot, slot, fmt::format("s{:03}", slot)));
        c.open();
    }
};

TEST_F(SyncRunOverEmptiedSlots, ASecondRunOverTheUnchangedFolderChangesNothing)
{
    std::vector<std::string> kept;
    for (int n = 201; n <= 260; ++n) {
        local(fmt::format("s{:03}.mp3", n));
        kept.push_back(fmt::format("D:\\s{:03}.mp3", n));
    }
    auto const id = add_rule(music.path);
    auto const first = run(id);
    EXPECT_EQ(first["deleted"].size(), 200u);
    EXPECT_EQ(first["skipped"].size(), 60u);
    EXPECT_THAT(first["added"], IsEmpty());
    EXPECT_THAT(first["errors"], IsEmpty());
    EXPECT_EQ(names_on(0), kept);

    auto const second = run(id);
    EXPECT_THAT(second["added"], IsEmpty());
    EXPECT_THAT(second["deleted"], IsEmpty());
    EXPECT_EQ(second["skipped"].size(), 60u);
    EXPECT_THAT(second["errors"], IsEmpty());
    EXPECT_EQ(c.player->files(0).size(), 60u) << "no song is stored twice";
}

// The rule's playlist names every song of the folder: the one uploaded, and the one already on the
// unit (as a run cut before an upload's append leaves it), once each however often the rule runs.
TEST_F(SyncRun, LeavesEverySongOfTheFolderInTheRulesPlaylist)
{
    local("keep.mp3");
    local("new.mp3");
    auto const id = add_rule(music.path, 0, "3");
    auto const answer = run(id);
    EXPECT_THAT(answer["added"], ElementsAre("new.mp3"));
    EXPECT_THAT(answer["skipped"], ElementsAre("keep.mp3"));
    EXPECT_THAT(answer["errors"], IsEmpty());
    auto const listed = [&] {
        std::vector<std::string> names;
        for (auto const& song : c.ok("list_playlist_songs", R"({"playlistFileNo": 3, "memUnit": 0})"))
            names.push_back(song["name"].get<std::string>());
        return names;
    };
    EXPECT_THAT(listed(), ElementsAre("D:\\new.mp3", "D:\\keep.mp3"));
    EXPECT_THAT(run(id)["errors"], IsEmpty());
    EXPECT_THAT(listed(), ElementsAre("D:\\new.mp3", "D:\\keep.mp3"));

    // a playlist number the unit does not hold: the song stays added, the append is reported
    local("more.mp3");
    auto const missing = run(add_rule(music.path, 0, "99"));
    EXPECT_THAT(missing["added"], ElementsAre("more.mp3"));
    ASSERT_EQ(missing["errors"].size(), 1u);
    EXPECT_THAT(missing["errors"][0].get<std::string>(), StartsWith("加入歌单 more.mp3 失败: "));
}

// The rule was made for "Road", and its number then holds something else: the song is still
// stored, that file is left as it is, and the run says why nothing was appended.
TEST_F(SyncRun, AppendsOnlyToThePlaylistTheRuleWasMadeFor)
{
    struct Case {
        std::string name;
        std::function<void(std::uint16_t slot, std::uint32_t number)> replace;
        std::string error;   // after the number
    };
    std::vector<Case> const cases = {
        {"another playlist",
         [&](std::uint16_t slot, std::uint32_t n) { c.player->seed(0, test::playlist(slot, n, "Kids")); },
         " 上的歌单“Kids”不是此规则的歌单“Road”，歌曲已上传但未加入歌单"},
        {"nothing",
         [&](std::uint16_t, std::uint32_t n) {
             c.ok("delete_song", fmt::format(R"({{"fileNo": {}, "memUnit": 0}})", n));
         },
         " 上已没有歌单，歌曲已上传但未加入歌单"},
        {"a song",
         [&](std::uint16_t slot, std::uint32_t n) {
             c.player->seed(0, test::song(slot, n, "other"));
             local("other.mp3");
         },
         " 上的文件不是歌单，歌曲已上传但未加入歌单"},
    };
    local("keep.mp3");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& k = cases[i];
        SCOPED_TRACE(k.name);
        auto const slot = static_cast<std::uint16_t>(20 + i);
        auto const number = static_cast<std::uint32_t>(900 - i);   // clear of the numbers uploads get
        c.player->seed(0, test::playlist(slot, number, "Road"));
        auto const id = add_rule(music.path, 0, std::to_string(number));
        k.replace(slot, number);
        auto const held = c.player->find(0, number);
        auto const name = fmt::format("new{}.mp3", i);
        local(name);

        auto const answer = run(id);

        EXPECT_THAT(answer["added"], ElementsAre(name));
        EXPECT_THAT(answer["errors"],
                    ElementsAre(fmt::format("加入歌单 {} 失败: 编号 {}{}", name, number, k.error)));
        EXPECT_EQ(c.player->find(0, number), held);
    }
}

// A rule from a file written before rules kept their playlist's name takes the name of the
// playlist its next run finds, and keeps it.
TEST_F(SyncRun, AnOlderRuleLearnsItsPlaylistsNameOnItsNextRun)
{
    local("keep.mp3");
    save_rules({{"older", music.path.string(), 0, 3u, {}}});
    EXPECT_THAT(run("older")["errors"], IsEmpty());
    EXPECT_EQ(load_rules().at(0).playlist_name, "Road");

    c.player->seed(0, test::playlist(3, 3, "Kids"));
    local("new.mp3");
    auto const answer = run("older");
    EXPECT_THAT(answer["added"], ElementsAre("new.mp3"));
    EXPECT_THAT(
        answer["errors"],
        ElementsAre(
            "加入歌单 new.mp3 失败: 编号 3 上的歌单“Kids”不是此规则的歌单“Road”，歌曲已上传但未加入歌单"));
    EXPECT_THAT(core::parse_fidl(c.player->find(0, 3)->content), IsEmpty());
}

TEST_F(SyncRun, AFailedItemIsReportedAndTheRunGoesOn)
{
    local("keep.mp3");
    local("song.mp3");
    local("big.mp3", 200000);
    local("small.mp3", 1000);
    c.player->set_total(0, c.player->used(0) + 2 * 1000 + 2048 * 4 + 60000);
    // the player refuses the delete at every attempt
    c.player->script_status(core::kOpRioDel,
                            std::vector<std::optional<std::uint8_t>>(core::kCommandAttempts, 0x00));
    auto const answer = run(add_rule(music.path));
    EXPECT_THAT(answer["added"], ElementsAre("small.mp3"));
    EXPECT_THAT(answer["deleted"], IsEmpty());
    ASSERT_EQ(answer["errors"].size(), 2u);
    EXPECT_THAT(answer["errors"][0].get<std::string>(), StartsWith("删除 gone.mp3 失败: "));
    EXPECT_THAT(answer["errors"][1].get<std::string>(),
                StartsWith("上传 big.mp3 失败: device error: 存储空间不足"));
    EXPECT_TRUE(last_sync_at().is_number_unsigned());
}

// Slots 5 to 3000 taken by playlists, which a run leaves alone: the unit stores nothing more, and
// the new song's size matches the songs already there.
TEST_F(SyncRun, AnUploadTheFullUnitDidNotStoreIsAnErrorNotAnAddition)
{
    for (std::uint16_t slot = 5; slot <= 3000; ++slot)
        c.player->seed(0, test::playlist(slot, slot, fmt::format("List {}", slot)));
    for (auto const* name : {"keep.mp3", "gone.mp3", "song.mp3", "new.mp3"})
        local(name, 1000);
    auto const answer = run(add_rule(music.path));
    EXPECT_THAT(answer["added"], IsEmpty());
    EXPECT_THAT(answer["deleted"], IsEmpty());
    ASSERT_EQ(answer["errors"].size(), 1u);
    EXPECT_THAT(
        answer["errors"][0].get<std::string>(),
        StartsWith("上传 new.mp3 失败: device error: 上传后未找到文件：memUnit=0 已扫描 3000 个文件"));
    EXPECT_EQ(c.player->files(0).size(), 3000u);
}

// The songs a run deletes leave no entry behind, and the playlist is rewritten once for the run.
TEST_F(SyncRun, DeletedSongsLeaveNoPlaylistEntriesBehind)
{
    auto road = test::playlist(3, 3, "Road");
    road.content =
        core::serialize_fidl(std::vector<core::PlaylistEntry>{{0x4002, {}}, {0x4001, {}}, {0x4004, {}}});
    c.player->seed(0, road);
    local("keep.mp3");
    c.player->clear_trace();
    auto const answer = run(add_rule(music.path));
    EXPECT_THAT(sorted(answer["deleted"]), ElementsAre("gone.mp3", "song.mp3"));
    EXPECT_THAT(answer["errors"], IsEmpty());
    EXPECT_THAT(core::parse_fidl(c.player->find(0, 3)->content),
                ElementsAre(core::PlaylistEntry{0x4001, {}}));
    auto const trace = c.player->trace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](auto const& e) {
                                return e.kind == sim::CallKind::ControlIn &&
                                       e.setup.request == core::kOpRioOvwrt;
                            }),
              1);
}

// A song named by a playlist on a full SD card cannot lose its entry there: it stays, and the run
// says why.
TEST_F(SyncRun, ASongWhosePlaylistCannotBeRewrittenStays)
{
    c.player->seed(1, test::playlist(1, 7, "Card", {{0x4002, {0, 0, 1}}}));
    c.player->set_total(1, c.player->used(1));
    local("keep.mp3");
    local("song.mp3");
    auto const answer = run(add_rule(music.path));
    EXPECT_THAT(answer["deleted"], IsEmpty());
    ASSERT_EQ(answer["errors"].size(), 1u);
    EXPECT_THAT(answer["errors"][0].get<std::string>(),
                StartsWith("删除 gone.mp3 失败: 歌单未能更新，未删除歌曲: device error: 存储空间不足"));
    EXPECT_THAT(names_on(0), ElementsAre("D:\\gone.mp3", "D:\\keep.mp3", "D:\\song.mp3"));
    EXPECT_THAT(core::parse_fidl(c.player->find(1, 7)->content),
                ElementsAre(core::PlaylistEntry{0x4002, {0, 0, 1}}));
}

TEST_F(SyncRun, WholeRunFailures)
{
    local("new.mp3");
    EXPECT_EQ(run_error("no-such-rule"), "同步规则不存在");

    auto const id = add_rule(music.path);
    EXPECT_EQ(c.ok_text("close_device"), "null");
    EXPECT_EQ(run_error(id), "设备未连接");
    EXPECT_EQ(run_error("no-such-rule"), "同步规则不存在");
    EXPECT_TRUE(last_sync_at().is_null()) << "a failed run stamps nothing";
    EXPECT_EQ(c.err("run_sync", "{}"), "command run_sync missing required key ruleId");
}

// A folder that is gone or unreadable is not an empty folder: no song may be deleted for it.
TEST_F(SyncRun, AMissingFolderFailsBeforeAnythingIsDeleted)
{
    local("a.mp3");
    for (auto const& folder : {music.path / "absent", music.path / "a.mp3"}) {
        SCOPED_TRACE(folder);
        auto const id = add_rule(folder);
        c.player->clear_trace();
        EXPECT_EQ(run_error(id), "同步目录不存在: " + folder.string());
        EXPECT_FALSE(c.touched_player());
        EXPECT_TRUE(last_sync_at().is_null());
    }
    EXPECT_THAT(names_on(0), ElementsAre("D:\\gone.mp3", "D:\\keep.mp3", "D:\\song.mp3"));
}

TEST_F(SyncRun, AnIncompleteScanDeletesNothingAndStillUploads)
{
    local("new.mp3");
    local("locked/keep.mp3");
    auto const id = add_rule(music.path);
    auto const lister = [](fs::path const& folder) {
        if (folder.filename() == "locked") return FolderListing{{}, "locked: Permission denied"};
        return list_folder(folder);
    };
    auto const result = test::run(run_sync_body(c.context.state, id, lister));
    EXPECT_THAT(result.added, ElementsAre("new.mp3"));
    EXPECT_THAT(result.deleted, IsEmpty());
    EXPECT_THAT(result.errors, ElementsAre("同步目录不完整，未删除任何歌曲: locked: Permission denied"));
    EXPECT_THAT(names_on(0), ElementsAre("D:\\gone.mp3", "D:\\keep.mp3", "D:\\new.mp3", "D:\\song.mp3"));
}

// The record keeps 64 bytes of "D:\" and the name, cut on a character boundary.
TEST_F(SyncRun, ALongNameMatchesItsStoredCopyOnTheNextRun)
{
    std::string long_name;
    for (int i = 0; i < 25; ++i)
        long_name += "歌";
    long_name += ".mp3";
    local(long_name);
    auto const id = add_rule(music.path, 0, "3");
    auto const first = run(id);
    EXPECT_THAT(first["added"], ElementsAre(long_name));
    EXPECT_THAT(names_on(0), ElementsAre("D:\\" + long_name.substr(0, 60)))
        << "20 characters of three bytes fit";

    auto const second = run(id);
    EXPECT_THAT(second["deleted"], IsEmpty());
    EXPECT_THAT(second["added"], IsEmpty());
    EXPECT_THAT(second["skipped"], ElementsAre(long_name));
    EXPECT_EQ(c.ok("list_playlist_songs", R"({"playlistFileNo": 3, "memUnit": 0})").size(), 1u)
        << "the song kept its playlist entry";
}

// A new rule cannot name such a unit; one the rules file already holds still runs as before.
// A song may only go when its file is gone: letter case and links to files do not make a file
// absent.
TEST_F(SyncRun, EverySongWhoseFileIsInTheFolderStays)
{
    auto outro = test::song(5, 5, "Outro");
    outro.name = "D:\\Outro.MP3";
    c.player->seed(0, outro);
    c.player->seed(0, test::song(6, 6, "Linked"));
    local("sync/keep.mp3");
    local("sync/Outro.MP3");
    local("sync/New.Mp3");
    local("outside/real.mp3");
    auto const sync = music.path / "sync";
    fs::create_symlink(music.path / "outside/real.mp3", sync / "Linked.mp3");
    fs::create_symlink("../outside/real.mp3", sync / "Fresh.mp3");

    auto const id = add_rule(sync);
    auto const answer = run(id);
    EXPECT_THAT(sorted(answer["added"]), ElementsAre("Fresh.mp3", "New.Mp3"));
    EXPECT_THAT(sorted(answer["deleted"]), ElementsAre("gone.mp3", "song.mp3"));
    EXPECT_THAT(sorted(answer["skipped"]), ElementsAre("Linked.mp3", "Outro.MP3", "keep.mp3"));
    EXPECT_THAT(answer["errors"], IsEmpty());
    auto const kept =
        ElementsAre("D:\\Fresh.mp3", "D:\\Linked.mp3", "D:\\New.Mp3", "D:\\Outro.MP3", "D:\\keep.mp3");
    EXPECT_THAT(names_on(0), kept);

    auto const again = run(id);
    EXPECT_THAT(again["added"], IsEmpty());
    EXPECT_THAT(again["deleted"], IsEmpty());
    EXPECT_THAT(names_on(0), kept);
}

// 20 characters of three bytes fill the record's name; what follows them is cut away.
TEST_F(SyncRun, FilesThePlayerWouldNameAlikeAreReportedNotUploaded)
{
    std::string stem;
    for (int i = 0; i < 20; ++i)
        stem += "歌";
    auto const first = stem + "一.mp3";
    auto const second = stem + "二.mp3";
    local(first);
    local(second);
    local("keep.mp3");
    auto const clash = [&](std::string const& name) {
        return "上传 " + name + " 失败: " + first + ", " + second + " 在播放器上同名: " + stem;
    };
    auto const id = add_rule(music.path);
    auto const answer = run(id);
    EXPECT_THAT(answer["added"], IsEmpty());
    EXPECT_THAT(answer["skipped"], ElementsAre("keep.mp3"));
    EXPECT_THAT(answer["errors"], UnorderedElementsAre(clash(first), clash(second)));
    EXPECT_THAT(names_on(0), ElementsAre("D:\\keep.mp3"));

    // the song of that name, once on the player, stays and the clash is still reported
    auto stored = test::song(9, 9, "x");
    stored.name = "D:\\" + stem;
    c.player->seed(0, stored);
    auto const later = run(id);
    EXPECT_THAT(later["deleted"], IsEmpty());
    EXPECT_THAT(later["skipped"], ElementsAre("keep.mp3"));
    EXPECT_THAT(later["errors"], UnorderedElementsAre(clash(first), clash(second)));
    EXPECT_THAT(names_on(0), ElementsAre("D:\\keep.mp3", "D:\\" + stem));
}

// Other software writes names in UTF-8 too, without the host's flag bits: the name the listing
// reads for such a record may be a repair guess, but the bytes as stored still name the file.
TEST_F(SyncRun, ASongMatchesItsFileByTheNameAsStoredAndByItsReading)
{
    struct Stored {
        std::string name;   // the record's name bytes after "D:\"
        std::uint32_t bits;
        std::string local;
    };
    std::vector<Stored> const stored = {
        {"Canção.mp3", 0, "Canção.mp3"}, {"Müßig.mp3", 0x111, "Müßig.mp3"},
        {"àé.mp3", 0, "àé.mp3"},         {"Café.mp3", 0x111, "Café.mp3"},
        {"plain.mp3", 0, "plain.mp3"},   {"\xb8\xe8.mp3", 0, "歌.mp3"},   // GBK: only its reading is text
    };
    std::vector<core::PlaylistEntry> entries;
    std::uint16_t slot = 10;
    for (auto const& song : stored) {
        auto record = test::song(slot, slot, "x");
        record.name = "D:\\" + song.name;
        record.bits = song.bits;
        c.player->seed(0, record);
        entries.push_back({0x4000u + slot, {}});
        local(song.local);
        ++slot;
    }
    c.player->seed(0, test::playlist(9, 9, "Mix", entries));
    local("keep.mp3");

    auto const answer = run(add_rule(music.path));
    EXPECT_THAT(answer["added"], IsEmpty());
    EXPECT_THAT(sorted(answer["deleted"]), ElementsAre("gone.mp3", "song.mp3"));
    EXPECT_THAT(sorted(answer["skipped"]), ElementsAre("Café.mp3", "Canção.mp3", "Müßig.mp3", "keep.mp3",
                                                       "plain.mp3", "àé.mp3", "歌.mp3"));
    EXPECT_THAT(answer["errors"], IsEmpty());
    EXPECT_EQ(core::parse_fidl(c.player->find(0, 9)->content), entries);
}

// A folder copied from an old disk names files in a legacy encoding: the scan cannot name them,
// so it cannot say which songs are gone.
TEST_F(SyncRun, AFileNamedInALegacyEncodingKeepsEverySongAndIsNamed)
{
    c.player->seed(0, test::song(5, 5, "歌"));
    local("keep.mp3");
    local("new.mp3");
    local("old/\xb8\xe8.mp3");   // 歌 in GBK
    local("Caf\xe9.mp3");        // Latin-1
    local("notes\xe9.txt");      // no song: nothing to say about it
    auto const answer = run(add_rule(music.path));
    EXPECT_THAT(answer["added"], ElementsAre("new.mp3"));
    EXPECT_THAT(answer["deleted"], IsEmpty());
    EXPECT_THAT(answer["skipped"], ElementsAre("keep.mp3"));
    auto const refusal = [&](std::string const& shown) {
        return "同步目录不完整，未删除任何歌曲: " + (music.path / shown).string() +
               ": Invalid or incomplete multibyte or wide character";
    };
    EXPECT_THAT(answer["errors"], UnorderedElementsAre(refusal("old/\xef\xbf\xbd\xef\xbf\xbd.mp3"),
                                                       refusal("Caf\xef\xbf\xbd.mp3")));
    EXPECT_THAT(names_on(0),
                ElementsAre("D:\\gone.mp3", "D:\\keep.mp3", "D:\\new.mp3", "D:\\song.mp3", "D:\\歌.mp3"));
}

// What lies behind a link the scan does not follow, or cannot, may be the songs of the unit: a
// linked folder of albums, a song on a disk that is not mounted.
TEST_F(SyncRun, ALinkTheScanCannotFollowKeepsEverySongAndIsNamed)
{
    struct Case {
        std::string link;
        fs::path target;
        std::string reason;
    };
    std::vector<Case> const cases = {
        {"albums", "../library", "Is a directory"},
        {"b.mp3", "/nonexistent-sablo-disk/b.mp3", "No such file or directory"},
        {"loop.mp3", "loop.mp3", "Too many levels of symbolic links"},
        {"through a file.mp3", "keep.mp3/b.mp3", "Not a directory"},
    };
    c.player->seed(0, test::song(5, 5, "b"));
    music.write("library/b.mp3", test::bytes_of(3000));
    auto const sync = music.path / "sync";
    for (auto const& each : cases) {
        SCOPED_TRACE(each.link);
        fs::remove_all(sync);
        local("sync/keep.mp3");
        fs::create_symlink(each.target, sync / each.link);
        auto const answer = run(add_rule(sync));
        EXPECT_THAT(answer["deleted"], IsEmpty());
        EXPECT_THAT(answer["skipped"], ElementsAre("keep.mp3"));
        EXPECT_THAT(answer["errors"],
                    ElementsAre("同步目录不完整，未删除任何歌曲: " + (sync / each.link).string() + " -> " +
                                each.target.string() + ": " + each.reason));
    }
    EXPECT_THAT(names_on(0), ElementsAre("D:\\b.mp3", "D:\\gone.mp3", "D:\\keep.mp3", "D:\\song.mp3"));
}

// CD1/01 Track.mp3 and CD2/01 Track.mp3: which of them would reach the player is the folder's
// order, so neither does, and the song of that name stays.
TEST_F(SyncRun, TwoFilesOfOneNameAreReportedNotUploaded)
{
    c.player->seed(0, test::song(5, 5, "01 Track"));
    local("keep.mp3");
    local("CD1/01 Track.mp3");
    local("CD2/01 Track.mp3");
    local("CD3/02 Track.mp3");
    auto const clash = [](std::string const& shown) {
        return "上传 " + shown + " 失败: CD1/01 Track.mp3, CD2/01 Track.mp3 在播放器上同名: 01 Track.mp3";
    };
    auto const answer = run(add_rule(music.path));
    EXPECT_THAT(answer["added"], ElementsAre("02 Track.mp3"));
    EXPECT_THAT(sorted(answer["deleted"]), ElementsAre("gone.mp3", "song.mp3"));
    EXPECT_THAT(answer["skipped"], ElementsAre("keep.mp3"));
    EXPECT_THAT(answer["errors"], UnorderedElementsAre(clash("CD1/01 Track.mp3"), clash("CD2/01 Track.mp3")));
    EXPECT_THAT(names_on(0), ElementsAre("D:\\01 Track.mp3", "D:\\02 Track.mp3", "D:\\keep.mp3"));
}

// An empty folder is what a disk that is not mounted usually leaves behind.
TEST_F(SyncRun, AFolderWithNoSongDeletesNothingAndSaysSo)
{
    local("sync/cover.jpg");
    local("sync/sub/notes.txt");
    auto const sync = music.path / "sync";
    struct Case {
        core::MemUnit mem_unit;
        std::vector<std::string> errors;
    };
    std::vector<Case> const cases = {
        {0, {"同步目录中没有歌曲，未删除任何歌曲: " + sync.string()}},
        {1, {}},   // nothing on either side: nothing to refuse
    };
    for (auto const& each : cases) {
        SCOPED_TRACE(static_cast<int>(each.mem_unit));
        auto const id = add_rule(sync, each.mem_unit);
        auto const answer = run(id);
        EXPECT_EQ(answer.dump(), ordered_json({{"added", ordered_json::array()},
                                               {"deleted", ordered_json::array()},
                                               {"skipped", ordered_json::array()},
                                               {"errors", each.errors},
                                               {"not_tried", ordered_json::array()},
                                               {"unknown", ordered_json::array()}})
                                     .dump());
        EXPECT_TRUE(last_sync_at().is_number_unsigned());
    }
    EXPECT_THAT(names_on(0), ElementsAre("D:\\gone.mp3", "D:\\keep.mp3", "D:\\song.mp3"));
    EXPECT_EQ(c.player->files(0).size(), 4u);
}

TEST_F(SyncRun, AUnitAboveOneNeverReachesTheSongCache)
{
    local("a.mp3");
    c.ok("list_songs", R"({"memUnit": 0})");
    c.ok("list_songs", R"({"memUnit": 1})");
    // an older file's rule: refused as add_sync_rule would refuse it, before the player is asked
    save_rules({{"unit-5", music.path.string(), 5, {}, {}}});
    EXPECT_EQ(run_error("unit-5"), "内存单元只能是 0 或 1: 5");
    EXPECT_TRUE(c.cached(0));
    EXPECT_TRUE(c.cached(1));
}

TEST_F(SyncRun, TwoRunsOfOneRuleDoTheWorkOnce)
{
    for (auto const* name : {"a.mp3", "b.mp3", "c.mp3", "keep.mp3", "song.mp3"})
        local(name);
    auto const id = add_rule(music.path);
    std::promise<Reply> first;
    std::promise<Reply> second;
    auto const args = fmt::format(R"({{"ruleId": "{}"}})", id);
    c.dispatcher.dispatch("run_sync", args, [&](Reply r) { first.set_value(std::move(r)); });
    c.dispatcher.dispatch("run_sync", args, [&](Reply r) { second.set_value(std::move(r)); });
    auto const one = ordered_json::parse(first.get_future().get().value);
    auto const two = ordered_json::parse(second.get_future().get().value);

    EXPECT_THAT(names_on(0),
                ElementsAre("D:\\a.mp3", "D:\\b.mp3", "D:\\c.mp3", "D:\\keep.mp3", "D:\\song.mp3"));
    EXPECT_EQ(one["added"].size() + two["added"].size(), 3u);
    EXPECT_EQ(one["deleted"].size() + two["deleted"].size(), 1u);
    EXPECT_THAT(one["errors"], IsEmpty());
    EXPECT_THAT(two["errors"], IsEmpty());
}

}   // namespace
}   // namespace sablo::commands
