#include <fmt/format.h>
#include <gmock/gmock.h>

#include "sablo/core/api/send_command.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "share_fixture.hpp"

namespace sablo::webdav {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

std::string mp3_body(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(0x40 + i % 50);
    return body;
}

std::vector<core::PlaylistEntry> entries_of(test::Share const& share, core::MemUnit mem_unit,
                                            std::uint32_t file_no)
{
    return core::parse_fidl(share.player->find(mem_unit, file_no)->content);
}

struct Refusal {
    std::string method;
    std::string url;
    std::uint16_t status;
    std::string body;
};

TEST(Changes, RefusedPathsLeaveThePlayerUnchanged)
{
    test::Share share;
    share.seed_library();
    share.open();
    auto const before0 = share.player->files(0);
    auto const before1 = share.player->files(1);
    std::vector<Refusal> const cases = {
        {"PUT", "/歌曲/_全部歌曲/", 403, "_全部歌曲 只读"},
        {"PUT", "/歌曲/_全部歌曲/x.mp3", 403, "_全部歌曲 只读"},
        {"PUT", "/歌曲/_全部歌曲/a.mp3", 403, "_全部歌曲 只读"},
        {"DELETE", "/歌曲/_全部歌曲/a.mp3", 403, "_全部歌曲 只读"},
        {"MKCOL", "/歌曲/_全部歌曲/a.mp3", 403, "_全部歌曲 只读"},
        // names every client reads as the folder itself or its parent
        {"PUT", "/歌曲/内置存储/.", 403, "文件名无法按原样保存: ."},
        {"PUT", "/歌曲/内置存储/%2E%2E", 403, "文件名无法按原样保存: .."},
        {"PUT", "/歌单/%2e/", 403, "文件名无法按原样保存: ."},
        {"MKCOL", "/歌单/.", 403, "文件名无法按原样保存: ."},
        {"MKCOL", "/歌单/../", 403, "文件名无法按原样保存: .."},
        {"MKCOL", "/歌单//", 403, "仅支持在 /歌单/ 下创建目录"},
        {"PUT", "/歌单/旅行/a.mp3", 403, "歌单内歌曲不支持覆盖，请先删除再上传"},
        {"PUT", "/", 403, "该路径不支持 PUT"},
        {"PUT", "/歌曲/", 403, "该路径不支持 PUT"},
        {"PUT", "/歌单/", 403, "该路径不支持 PUT"},
        {"PUT", "/nowhere/x.mp3", 403, "该路径不支持 PUT"},
        {"MKCOL", "/歌曲/_全部歌曲", 403, "_全部歌曲 只读"},
        {"MKCOL", "/歌单/", 403, "仅支持在 /歌单/ 下创建目录"},
        {"MKCOL", "/歌曲/新", 403, "仅支持在 /歌单/ 下创建目录"},
        {"MKCOL", "/歌单/旅行/a", 403, "仅支持在 /歌单/ 下创建目录"},
        {"DELETE", "/歌曲/_全部歌曲/", 403, "_全部歌曲 只读"},
        {"DELETE", "/歌曲/SD卡/", 403, "该路径不支持 DELETE"},
        {"DELETE", "/歌曲/", 403, "该路径不支持 DELETE"},
        {"DELETE", "/", 403, "该路径不支持 DELETE"},
        {"DELETE", "/歌单/", 403, "该路径不支持 DELETE"},
        {"DELETE", "/歌曲/内置存储/x.mp3", 404, "文件未找到"},
        {"DELETE", "/歌曲/内置存储/A.mp3", 404, "文件未找到"},
        {"DELETE", "/歌单/无", 404, "歌单未找到"},
        // the song exists on the SD card but the playlist does not hold it
        {"DELETE", "/歌单/旅行/b.mp3", 404, "歌单中未找到该歌曲"},
        {"DELETE", "/歌单/无/a.mp3", 404, "歌单未找到: 无"},
        {"PUT", "/歌曲/内置存储/empty.mp3", 500, "上传失败: 文件数据为空"},
        // the playlist is looked up before anything is stored
        {"PUT", "/歌单/无", 404, "歌单未找到: 无"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.method + " " + c.url);
        auto const body = c.url == "/歌单/无" ? mp3_body(500) : std::string();
        auto const response = share.request(c.method, c.url, "1", body);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_THAT(response.headers, IsEmpty());
    }
    EXPECT_EQ(share.player->files(0), before0);
    EXPECT_EQ(share.player->files(1), before1);
}

TEST(Changes, PutStoresANewSongEachTime)
{
    test::Share share;
    share.seed_library();
    share.open();
    auto const body = mp3_body(3000);
    for (auto const* url : {"/歌曲/SD卡/new.mp3", "/歌曲/SD卡/new.mp3", "/歌曲/SD卡/"}) {
        auto const response = share.request("PUT", url, "1", body);
        EXPECT_EQ(response.status, 201) << url;
        EXPECT_EQ(response.body, "");
        EXPECT_THAT(response.headers, IsEmpty());
    }
    EXPECT_THAT(share.names(1), ElementsAre("D:\\b.mp3", "D:\\new.mp3", "D:\\new.mp3", "D:\\SD卡"));
    auto const stored = share.player->files(1).back().content;
    EXPECT_EQ(std::string(stored.begin(), stored.end()), body);

    share.player->set_total(1, 0);
    auto const absent = share.request("PUT", "/歌曲/SD卡/x.mp3", "1", body);
    EXPECT_EQ(absent.status, 500);
    EXPECT_EQ(absent.body, "上传失败: device error: 内存单元 1 不存在（SD 卡未插入？）");
}

// The record's name field holds 64 bytes, "D:\" included: a longer name would be stored cut, and
// the name just put would then find nothing.
TEST(Changes, APutNameThePlayerCannotHoldWholeIsRefusedAndOneThatFitsIsFoundWhereItWasPut)
{
    struct Case {
        std::string name;
        bool fits;
    };
    std::vector<Case> const cases = {
        {std::string(57, 'n') + ".mp3", true},   // 61 bytes
        {std::string(58, 'n') + ".mp3", false},
        {"歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌.mp3", true},   // 57 + 4 bytes
        {"歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌歌.mp3", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.seed_library();
        share.open();
        auto const before = share.names(core::kInternalMemory);
        auto const url = "/歌曲/内置存储/" + c.name;
        auto const put = share.request("PUT", url, "1", mp3_body(3000));
        if (!c.fits) {
            EXPECT_EQ(put.status, 403);
            EXPECT_EQ(put.body, "文件名过长，播放器无法完整保存: " + c.name);
            EXPECT_EQ(share.names(core::kInternalMemory), before);
            continue;
        }
        EXPECT_EQ(put.status, 201);
        EXPECT_EQ(share.request("HEAD", url).status, 200);
        EXPECT_EQ(share.request("GET", url).body, mp3_body(3000));
        auto const own = share.request("PROPFIND", url, "0");
        EXPECT_EQ(own.status, 207);
        EXPECT_THAT(test::hrefs_of(own.body), ElementsAre(url));
    }
}

// Two playlists "Mix" and one song name twice in a unit: each member of a folder has its own name
// and every method reaches its record by it.
TEST(Changes, NamesThatClashInAFolderEachReachTheirOwnRecord)
{
    test::Share share;
    share.player->seed(0, sim::song(1, 1, "a", 100));
    share.player->seed(0, sim::playlist(2, 3, "Mix", {}));
    share.player->seed(0, sim::song(3, 12, "a", 120));
    share.player->seed(0, sim::playlist(4, 9, "Mix", {test::internal_entry(1), test::internal_entry(12)}));
    share.player->seed(1, sim::song(1, 5, "a", 60));
    share.open();

    auto const listed = [&](std::string const& url) {
        auto const response = share.request("PROPFIND", url);
        EXPECT_EQ(response.status, 207) << url;
        return test::hrefs_of(response.body);
    };
    EXPECT_THAT(listed("/歌单/"), ElementsAre("/歌单/", "/歌单/Mix/", "/歌单/Mix (9)/"));
    EXPECT_THAT(listed("/歌曲/内置存储/"),
                ElementsAre("/歌曲/内置存储/", "/歌曲/内置存储/a.mp3", "/歌曲/内置存储/a (12).mp3"));
    EXPECT_THAT(listed("/歌曲/_全部歌曲/"),
                ElementsAre("/歌曲/_全部歌曲/", "/歌曲/_全部歌曲/a.mp3", "/歌曲/_全部歌曲/a (12).mp3",
                            "/歌曲/_全部歌曲/a (5).mp3"));
    EXPECT_THAT(listed("/歌单/Mix (9)/"),
                ElementsAre("/歌单/Mix (9)/", "/歌单/Mix (9)/a.mp3", "/歌单/Mix (9)/a (12).mp3"));
    EXPECT_THAT(listed("/歌单/Mix/"), ElementsAre("/歌单/Mix/"));

    share.cache->clear();   // a Depth 0 request of its own reads the player
    EXPECT_THAT(test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/a (12).mp3", "0").body),
                ElementsAre("/歌曲/内置存储/a (12).mp3"));
    EXPECT_EQ(share.request("GET", "/歌曲/内置存储/a (12).mp3").body.size(), 120u);
    EXPECT_EQ(share.request("GET", "/歌单/Mix (9)/a (12).mp3").body.size(), 120u);
    EXPECT_EQ(share.request("PUT", "/歌单/Mix (9)/", "1", mp3_body(3000)).status, 201);
    EXPECT_EQ(entries_of(share, 0, 9).size(), 3u);
    EXPECT_EQ(share.request("DELETE", "/歌单/Mix (9)/a (12).mp3").status, 204);
    auto const kept = entries_of(share, 0, 9);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].rio_num, test::internal_entry(1).rio_num);
    EXPECT_NE(kept[1].rio_num, test::internal_entry(12).rio_num);
    EXPECT_TRUE(share.player->find(0, 12));
    EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/a (12).mp3").status, 204);
    EXPECT_FALSE(share.player->find(0, 12));
    EXPECT_TRUE(share.player->find(0, 1));
    EXPECT_EQ(share.request("DELETE", "/歌单/Mix (9)/").status, 204);
    EXPECT_FALSE(share.player->find(0, 9));
    EXPECT_TRUE(share.player->find(0, 3));
}

TEST(Changes, PutKeepsABodyWhoseTagClaimsMoreThanItHolds)
{
    test::Share share;
    share.open();
    // "ID3" with a declared tag of 1000 bytes in a 50-byte body: no tag, the whole body is stored
    std::string body = "ID3\x03" + std::string(2, '\0') + std::string("\x00\x00\x07\x68", 4) + mp3_body(40);
    ASSERT_EQ(body.size(), 50u);
    auto const response = share.request("PUT", "/歌曲/内置存储/short.mp3", "1", body);
    EXPECT_EQ(response.status, 201);
    auto const files = share.player->files(0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size(), 50u);
    EXPECT_EQ(std::string(files[0].content.begin(), files[0].content.end()), body);
}

TEST(Changes, PutIntoAPlaylistStoresOnInternalMemoryAndAppendsAnEntry)
{
    test::Share share;
    share.seed_library();
    share.player->seed(1, sim::playlist(3, 7, "卡上", {}));
    share.open();
    auto const response = share.request("PUT", "/歌单/卡上", "1", mp3_body(700));
    EXPECT_EQ(response.status, 201);
    auto const files = share.player->files(0);
    auto const song_no = files.back().file_no();
    EXPECT_EQ(core::parse_rio_file(files.back().record).name, "D:\\卡上");
    EXPECT_THAT(entries_of(share, 1, 7), ElementsAre(core::PlaylistEntry{song_no + 0x4000, {0, 0, 1}}));
}

// A folder made is an empty playlist; made again, its name is taken: 405, nothing stored.
TEST(Changes, MkcolMakesAnEmptyPlaylistOnceUnderAName)
{
    test::Share share;
    share.open();
    EXPECT_EQ(share.request("MKCOL", "/歌单/新").status, 201);
    EXPECT_EQ(share.request("MKCOL", "/歌单/新/").status, 405);
    auto const files = share.player->files(0);
    ASSERT_EQ(files.size(), 1u);
    auto const record = core::parse_rio_file(files.front().record);
    EXPECT_EQ(record.name, "新");
    EXPECT_EQ(record.title, "新");
    EXPECT_EQ(record.type, core::kTypePls);
    EXPECT_EQ(record.size, 12u);
    EXPECT_THAT(core::parse_fidl(files.front().content), IsEmpty());
}

TEST(Changes, DeleteRemovesSongsPlaylistsAndEntries)
{
    test::Share share;
    share.seed_library();
    share.player->seed(
        0, sim::playlist(4, 4, "双",
                         {test::internal_entry(1), test::internal_entry(2), test::internal_entry(1)}));
    share.open();

    auto const entry = share.request("DELETE", "/歌单/双/a.mp3");
    EXPECT_EQ(entry.status, 204);
    EXPECT_EQ(entry.body, "");
    EXPECT_THAT(entries_of(share, 0, 4), ElementsAre(test::internal_entry(2)));   // both entries of a.mp3 go
    EXPECT_TRUE(share.player->find(0, 1));                                        // the song stays

    EXPECT_EQ(share.request("DELETE", "/歌单/旅行/a.mp3").status, 204);
    EXPECT_EQ(share.player->find(0, 3)->size(), 12u);

    EXPECT_EQ(share.request("DELETE", "/歌单/旅行").status, 204);
    EXPECT_FALSE(share.player->find(0, 3));
    EXPECT_TRUE(share.player->find(0, 1));

    EXPECT_EQ(share.request("DELETE", "/歌曲/SD卡/b.mp3").status, 204);
    EXPECT_FALSE(share.player->find(1, 5));
}

// A delete the player carried out but whose last answer came back garbled is done: the share says
// so. One the player refuses is not.
TEST(Changes, ADeleteAnswersWhatThePlayerHolds)
{
    struct Case {
        std::string url;
        core::MemUnit mem_unit;
        std::uint32_t file_no;
        bool refused;
        std::uint16_t status;
    };
    std::vector<Case> const cases = {
        {"/歌曲/SD卡/b.mp3", 1, 5, false, 204},
        {"/歌单/旅行", 0, 3, false, 204},
        {"/歌曲/SD卡/b.mp3", 1, 5, true, 500},
        {"/歌单/旅行", 0, 3, true, 500},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{}, {}", c.url, c.refused ? "refused" : "answer garbled"));
        test::Share share;
        share.seed_library();
        share.open();
        if (c.refused)
            share.player->script_status(
                core::kOpRioDel, std::vector<std::optional<std::uint8_t>>(core::kCommandAttempts, 0x00));
        else
            share.player->wrong_magic(sim::Answer::DeleteDone, "SRIOXXXX");
        EXPECT_EQ(share.request("DELETE", c.url).status, c.status);
        EXPECT_EQ(share.player->find(c.mem_unit, c.file_no).has_value(), c.refused);
    }
}

TEST(Changes, PlaylistEntryRemovalResolvesTheNameAmongTheEntries)
{
    // dup.mp3 lies on both units; the playlist holds the SD card's copy
    test::Share share;
    share.player->seed(0, sim::song(1, 7, "dup", 100));
    share.player->seed(1, sim::song(1, 8, "dup", 100));
    share.player->seed(0, sim::playlist(2, 9, "旅行", {test::sd_entry(8), {8, {0, 0, 0}}}));
    share.open();
    auto const response = share.request("DELETE", "/歌单/旅行/dup.mp3");
    EXPECT_EQ(response.status, 204) << response.body;
    EXPECT_THAT(entries_of(share, 0, 9), IsEmpty());   // entries of the same rio_num go whatever their flags
}

// Deleting a song takes its entries out of the playlists of both units, so the next song stored
// under its number does not appear in them.
TEST(Changes, DeletingASongDropsItsPlaylistEntries)
{
    test::Share share;
    share.seed_library();
    share.player->seed(1, sim::playlist(2, 6, "卡", {{0x4001, {0, 0, 1}}, {5, {0, 0, 0}}}));
    share.player->seed(0, sim::playlist(4, 4, "混合", {test::sd_entry(5), test::internal_entry(2)}));
    share.open();
    auto const mixed = [&] { return test::hrefs_of(share.request("PROPFIND", "/歌单/混合/").body); };
    EXPECT_THAT(mixed(), Contains("/歌单/混合/b.mp3"));

    EXPECT_EQ(share.request("DELETE", "/歌曲/SD卡/b.mp3").status, 204);
    // the playlist's listing was cached before the delete took its entry out
    EXPECT_THAT(mixed(), Not(Contains("/歌单/混合/b.mp3")));
    EXPECT_THAT(entries_of(share, 0, 4), ElementsAre(test::internal_entry(2)));
    EXPECT_THAT(entries_of(share, 1, 6), ElementsAre(core::PlaylistEntry{0x4001, {0, 0, 1}}));
    EXPECT_THAT(entries_of(share, 0, 3), ElementsAre(test::internal_entry(1)));
}

// A full SD card cannot take its playlist rewritten without the entry: the song stays, with its
// entries on both units, and the answer says why.
TEST(Changes, ADeleteWhoseEntriesCannotGoLeavesTheSongAndItsPlaylists)
{
    test::Share share;
    share.seed_library();
    share.player->seed(1, sim::playlist(2, 6, "卡", {{0x4001, {0, 0, 1}}}));
    share.player->set_total(1, share.player->used(1));
    share.open();
    auto const listed = [&](std::string const& url) {
        return test::hrefs_of(share.request("PROPFIND", url).body);
    };
    EXPECT_THAT(listed("/歌单/旅行/"), Contains("/歌单/旅行/a.mp3"));

    auto const deleted = share.request("DELETE", "/歌曲/内置存储/a.mp3");
    EXPECT_EQ(deleted.status, 500);
    EXPECT_THAT(deleted.body, StartsWith("删除失败: 歌单未能更新，未删除歌曲: device error: 存储空间不足"));
    EXPECT_TRUE(share.player->find(0, 1));
    EXPECT_THAT(entries_of(share, 1, 6), ElementsAre(core::PlaylistEntry{0x4001, {0, 0, 1}}));
    EXPECT_THAT(entries_of(share, 0, 3), ElementsAre(test::internal_entry(1)));
    EXPECT_THAT(listed("/歌曲/内置存储/"), Contains("/歌曲/内置存储/a.mp3"));
    EXPECT_THAT(listed("/歌单/旅行/"), Contains("/歌单/旅行/a.mp3"));
}

// The playlist's number shares its low 16 bits with a song stored ahead of it, so the request that
// rewrites a file in place could reach that song: every edit of the playlist is refused instead,
// and the song, the playlist and its entry stay as they were.
TEST(Changes, PlaylistEditsNeverReachASongSharingThePlaylistsLowBits)
{
    struct Case {
        std::string method;
        std::string url;
    };
    std::vector<Case> const cases = {
        {"DELETE", "/歌单/旅行/a.mp3"},       // the entry taken out
        {"DELETE", "/歌曲/内置存储/a.mp3"},   // the song deleted, its entry with it
        {"PUT", "/歌单/旅行"},                // a song stored into the playlist
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.method + " " + c.url);
        test::Share share;
        share.player->seed(0, sim::song(1, 0x10003, "victim", 80));
        share.player->seed(0, sim::song(2, 1, "a", 100));
        share.player->seed(0, sim::playlist(3, 3, "旅行", {test::internal_entry(1)}));
        share.open();
        auto const victim = *share.player->find(0, 0x10003);
        auto const playlist = *share.player->find(0, 3);

        auto const response = share.request(c.method, c.url, "1", c.method == "PUT" ? mp3_body(300) : "");
        EXPECT_EQ(response.status, 500);
        EXPECT_THAT(response.body, ::testing::HasSubstr("无法原地改写"));
        EXPECT_EQ(share.player->find(0, 0x10003), victim);
        EXPECT_EQ(share.player->find(0, 3), playlist);
        EXPECT_TRUE(share.player->find(0, 1));
    }
}

// The song is stored before the full SD card refuses its playlist's new entry: the answer is a
// failure, and the internal memory's listing shows the song that is there all the same.
TEST(Changes, APutWhoseEntryCannotBeAddedLeavesTheStoredSongListed)
{
    test::Share share;
    share.seed_library();
    share.player->seed(1, sim::playlist(2, 6, "卡", {}));
    share.player->set_total(1, share.player->used(1));
    share.open();
    auto const listed = [&] { return test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body); };
    auto const before = listed();
    auto const files_before = share.player->files(0).size();

    auto const stored = share.request("PUT", "/歌单/卡", "1", mp3_body(700));
    EXPECT_EQ(stored.status, 500) << stored.body;
    ASSERT_EQ(share.player->files(0).size(), files_before + 1) << "the song is stored";
    EXPECT_EQ(listed().size(), before.size() + 1);
}

// The SD card's song 1 is gone but its entry stays; the internal memory's song 1 is another song.
TEST(Changes, ADeletedSongsEntryIsNotServedAsTheOtherUnitsSong)
{
    test::Share share;
    share.player->seed(0, sim::song(1, 1, "a", 100));
    share.player->seed(0, sim::playlist(2, 4, "混合", {test::sd_entry(1)}));
    share.open();

    EXPECT_THAT(test::hrefs_of(share.request("PROPFIND", "/歌单/混合/").body), ElementsAre("/歌单/混合/"));
    auto const got = share.request("GET", "/歌单/混合/a.mp3");
    EXPECT_EQ(got.status, 404);
    EXPECT_EQ(got.body, "歌曲未找到");
    auto const removal = share.request("DELETE", "/歌单/混合/a.mp3");
    EXPECT_EQ(removal.status, 404);
    EXPECT_EQ(removal.body, "歌单中未找到该歌曲");
    EXPECT_THAT(entries_of(share, 0, 4), ElementsAre(test::sd_entry(1)));
}

TEST(Changes, ChangesDropTheCachedListingsTheyAffect)
{
    test::Share share;
    share.seed_library();
    share.open();
    auto const listed = [&](std::string const& url) {
        return test::hrefs_of(share.request("PROPFIND", url).body);
    };
    EXPECT_EQ(listed("/歌曲/内置存储/").size(), 3u);
    EXPECT_EQ(listed("/歌曲/_全部歌曲/").size(), 4u);
    EXPECT_EQ(listed("/歌单/").size(), 2u);

    EXPECT_EQ(share.request("PUT", "/歌曲/内置存储/n.mp3", "1", mp3_body(10)).status, 201);
    EXPECT_EQ(listed("/歌曲/内置存储/").size(), 4u);
    EXPECT_EQ(listed("/歌曲/_全部歌曲/").size(), 5u);
    EXPECT_EQ(share.request("MKCOL", "/歌单/新").status, 201);
    EXPECT_EQ(listed("/歌单/").size(), 3u);
    EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/n.mp3").status, 204);
    EXPECT_EQ(listed("/歌曲/内置存储/").size(), 3u);
}

// A folder spelled with its trailing slash or without is one listing, dropped by every change.
TEST(Changes, EverySpellingOfAFolderListsTheChange)
{
    test::Share share;
    share.seed_library();
    share.open();
    auto const listed = [&](std::string const& url) {
        return test::hrefs_of(share.request("PROPFIND", url).body).size();
    };
    EXPECT_EQ(listed("/歌曲/内置存储"), 3u);
    EXPECT_EQ(listed("/歌单"), 2u);
    EXPECT_EQ(share.request("PUT", "/歌曲/内置存储/n.mp3", "1", mp3_body(10)).status, 201);
    EXPECT_EQ(share.request("MKCOL", "/歌单/新/").status, 201);
    EXPECT_EQ(listed("/歌曲/内置存储"), 4u);
    EXPECT_EQ(listed("/歌单"), 3u);
    EXPECT_EQ(share.request("DELETE", "/歌单/新").status, 204);
    EXPECT_EQ(listed("/歌单"), 2u);
}

}   // namespace
}   // namespace sablo::webdav
