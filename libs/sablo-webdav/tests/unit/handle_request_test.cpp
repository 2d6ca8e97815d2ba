/*
 * Sends whole requests through a share that stands on a simulated player and checks status,
 * headers and body, and in places whether the player was touched. The expected listings and songs
 * rest on what the seeded library holds, a few extra records and a clock moved by hand. The tests
 * go from answers that need no player, through the refusal when none is open, to listings, cached
 * listings, song downloads and player failures. Tests that ask about player traffic clear the
 * trace first or start with a fresh share, so earlier requests don't count.
 */
#include <gmock/gmock.h>

#include "share_fixture.hpp"

namespace sablo::webdav {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A successful OPTIONS and a 405 refusal are both held to this one list, so a change to it shows
// up in both places.
constexpr char const* kAllow = "OPTIONS, PROPFIND, GET, PUT, DELETE, MKCOL";

// One request and its plain answer, written in the order request then answer so that a table row
// reads from left to right.
struct Case {
    std::string method;
    std::string url;
    std::string depth;
    std::uint16_t status;
    std::string body;
};

// Fits answers without headers alone, since it demands an empty header list. A 207 listing or a
// 405 refusal, which carry headers, would fail here and are checked in the open instead.
void expect_answer(test::Share& share, Case const& c)
{
    SCOPED_TRACE(c.method + " " + c.url + " depth=" + c.depth);
    auto const response = share.request(c.method, c.url, c.depth);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_TRUE(response.headers.empty());
}

// Answers that never need the player: with it open they leave no trace on the wire, without it
// they are the same.
TEST(HandleRequest, AnswersWithoutDeviceTraffic)
{
    for (bool const open : {true, false}) {
        SCOPED_TRACE(open ? "player open" : "no player");
        test::Share share;
        share.seed_library();
        if (open) share.open();
        for (auto const* url : {"/", "/歌曲/内置存储/a.mp3", "/nowhere"}) {
            auto const options = share.request("OPTIONS", url);
            EXPECT_EQ(options.status, 200);
            EXPECT_EQ(options.body, "");
            EXPECT_EQ(options.headers,
                      (Headers{{"DAV", "1, 2"}, {"Allow", kAllow}, {"MS-Author-Via", "DAV"}}));
        }
        // Methods match by exact case: get, options and propfind in lower case are refused like
        // LOCK, and so is an empty method.
        for (auto const* method :
             {"LOCK", "UNLOCK", "PROPPATCH", "COPY", "MOVE", "get", "options", "propfind", ""}) {
            auto const refused = share.request(method, "/歌曲/");
            EXPECT_EQ(refused.status, 405) << method;
            EXPECT_EQ(refused.body, "");
            EXPECT_EQ(refused.headers, (Headers{{"Allow", kAllow}}));
        }
        // The depth is judged before the path: /nowhere would give 404 at depth 1 with the player
        // open, yet here it gives 403.
        expect_answer(share, {"PROPFIND", "/歌曲/", "infinity", 403, "Depth: infinity not supported"});
        expect_answer(share, {"PROPFIND", "/nowhere", "infinity", 403, "Depth: infinity not supported"});
        // a name whose escapes are not UTF-8 could only be read as another name
        for (auto const* method : {"PROPFIND", "GET", "HEAD", "PUT", "DELETE", "MKCOL"})
            for (auto const* url : {"/歌曲/内置存储/caf%E9.mp3", "/歌单/caf%E8/", "/歌单/%FF/a.mp3",
                                    "/%E6%AD%8C%E6%9B%B2/SD%E5%8D/a.mp3"})
                expect_answer(share, {method, url, "1", 400, "路径中的名称不是有效的 UTF-8"});
        // Asked once at the end of the round, so it covers all the requests above it.
        EXPECT_FALSE(share.touched_player());
    }
}

// A missing player outranks the other refusals seen in this suite. GET on / is 403 and PROPFIND on
// /nowhere is 404 with the player open, but both are 503 here. The share is new, so no cached
// listing can answer.
TEST(HandleRequest, WithoutAPlayerEveryDeviceRequestIs503)
{
    test::Share share;
    for (auto const* method : {"PUT", "MKCOL", "DELETE", "GET", "HEAD", "PROPFIND"})
        for (auto const* url :
             {"/", "/歌曲/", "/歌曲/_全部歌曲/", "/歌曲/内置存储/a.mp3", "/歌单/x", "/nowhere"})
            expect_answer(share, {method, url, "1", 503, "设备未连接"});
}

TEST(HandleRequest, PropfindListsEachNodeOfTheTree)
{
    // The url is as the client sends it, escapes included, while hrefs holds the decoded paths,
    // the node itself first and its children after it in their expected order.
    struct Listing {
        std::string url;
        std::vector<std::string> hrefs;
    };
    // Folders are asked for with and without the trailing slash and come back with it. The folder
    // _全部歌曲 joins both units, internal storage first: a.mp3 and R&B.mp3, then b.mp3 from the SD
    // card. A file lists just itself.
    std::vector<Listing> const listings = {
        {"/", {"/", "/歌曲/", "/歌单/"}},
        {"/歌曲", {"/歌曲/", "/歌曲/内置存储/", "/歌曲/SD卡/", "/歌曲/_全部歌曲/"}},
        {"/歌曲/内置存储/", {"/歌曲/内置存储/", "/歌曲/内置存储/a.mp3", "/歌曲/内置存储/R&B.mp3"}},
        {"/歌曲/SD卡", {"/歌曲/SD卡/", "/歌曲/SD卡/b.mp3"}},
        {"/歌曲/_全部歌曲/",
         {"/歌曲/_全部歌曲/", "/歌曲/_全部歌曲/a.mp3", "/歌曲/_全部歌曲/R&B.mp3", "/歌曲/_全部歌曲/b.mp3"}},
        {"/歌曲/内置存储/R%26B.mp3", {"/歌曲/内置存储/R&B.mp3"}},
        {"/歌单/", {"/歌单/", "/歌单/旅行/"}},
        {"/歌单/旅行", {"/歌单/旅行/", "/歌单/旅行/a.mp3"}},
        {"/歌单/旅行/a.mp3", {"/歌单/旅行/a.mp3"}},
    };
    test::Share share;
    share.seed_library();
    share.open();
    for (auto const& listing : listings) {
        SCOPED_TRACE(listing.url);
        auto const response = share.request("PROPFIND", listing.url);
        EXPECT_EQ(response.status, 207);
        EXPECT_EQ(response.headers,
                  (Headers{{"Content-Type", "application/xml; charset=utf-8"}, {"DAV", "1, 2"}}));
        EXPECT_EQ(test::hrefs_of(response.body), listing.hrefs);
        // Depth 0 keeps the node and leaves out its children, so / gives one href instead of
        // three.
        auto const own_only = share.request("PROPFIND", listing.url, "0");
        EXPECT_EQ(test::hrefs_of(own_only.body), std::vector<std::string>{listing.hrefs.front()});
    }

    // Names match by exact case, so A.mp3 is not a.mp3. The song b.mp3 exists on the SD card but
    // is not in the playlist 旅行, and is therefore not found there.
    for (auto const& c : std::vector<Case>{
             {"PROPFIND", "/nowhere", "1", 404, "路径未找到"},
             {"PROPFIND", "/歌曲/内置存储/A.mp3", "1", 404, "文件未找到: A.mp3"},
             {"PROPFIND", "/歌单/无/", "1", 404, "歌单未找到: 无"},
             {"PROPFIND", "/歌单/旅行/b.mp3", "0", 404, "歌曲未找到: b.mp3"},
         })
        expect_answer(share, c);
}

TEST(HandleRequest, PropfindAnswersFromTheCacheUntilItIsStale)
{
    test::Share share;
    share.seed_library();
    share.open();
    auto const listed = share.request("PROPFIND", "/歌曲/内置存储/");
    // Wipes the traffic of the first listing, so touched_player below speaks for the cached
    // answers alone.
    share.player->clear_trace();
    share.close();   // a fresh listing answers without a player

    EXPECT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").body, listed.body);
    EXPECT_EQ(share.request("PROPFIND", "/歌曲/内置存储/", "Infinity").body, listed.body);
    auto const child = share.request("PROPFIND", "/歌曲/内置存储/a.mp3", "0");
    EXPECT_EQ(child.status, 207);
    EXPECT_EQ(test::hrefs_of(child.body), std::vector<std::string>{"/歌曲/内置存储/a.mp3"});
    EXPECT_FALSE(share.touched_player());

    // a child is only answered from its folder for Depth 0
    EXPECT_EQ(share.request("PROPFIND", "/歌曲/内置存储/a.mp3", "1").status, 503);
    // Ten seconds is the first age at which a listing is stale. With the player closed, nothing is
    // left to answer from and the request ends in 503.
    share.now += 10s;
    EXPECT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 503);

    share.open();
    share.player->clear_trace();
    EXPECT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
    EXPECT_TRUE(share.touched_player());
}

TEST(HandleRequest, GetServesSongsThroughUnitAndPlaylistFolders)
{
    test::Share share;
    share.seed_library();
    // Song 9 sits on unit 1 and the playlist that names it on unit 0, so the entry's own unit has
    // to decide where the song is read from.
    share.player->seed(1, sim::song(2, 9, "c", 33));
    share.player->seed(0, sim::playlist(4, 4, "混合", {test::sd_entry(9)}));
    share.open();
    // Each row gives the unit and file number that the url must lead to, and the body is compared
    // with that file's bytes. The query ?x=1 has no effect on the path.
    for (auto const& [url, mem_unit, file_no] :
         std::vector<std::tuple<std::string, core::MemUnit, std::uint32_t>>{
             {"/歌曲/内置存储/a.mp3", 0, 1},
             {"/歌曲/SD卡/b.mp3?x=1", 1, 5},
             {"/歌单/旅行/a.mp3", 0, 1},
             {"/歌单/混合/c.mp3", 1, 9},   // a song of the other unit than its playlist
             {"/歌曲/_全部歌曲/a.mp3", 0, 1},
             {"/歌曲/_全部歌曲/b.mp3", 1, 5},
         }) {
        SCOPED_TRACE(url);
        auto const response = share.request("GET", url);
        EXPECT_EQ(response.status, 200);
        EXPECT_THAT(response.headers,
                    ::testing::Contains(std::pair<std::string, std::string>("Content-Type", "audio/mpeg")));
        EXPECT_EQ(response.body, share.content_of(mem_unit, file_no));
        // the same head, without the song
        auto const head = share.request("HEAD", url);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.headers, response.headers);
        EXPECT_EQ(head.body, "");
    }
    // Folders give 403 and absent names 404. HEAD on a folder gets the wording for GET, and the
    // 404 texts leave out the name that PROPFIND appends.
    for (auto const& c : std::vector<Case>{
             {"GET", "/歌曲/内置存储/A.mp3", "1", 404, "文件未找到"},
             {"GET", "/歌单/无/a.mp3", "1", 404, "歌单未找到"},
             {"GET", "/歌单/旅行/b.mp3", "1", 404, "歌曲未找到"},
             {"GET", "/", "1", 403, "该路径不支持 GET"},
             {"GET", "/歌曲/SD卡", "1", 403, "该路径不支持 GET"},
             {"HEAD", "/歌曲/_全部歌曲/", "1", 403, "该路径不支持 GET"},
             {"GET", "/歌曲/_全部歌曲/A.mp3", "1", 404, "文件未找到"},
             {"GET", "/歌单/旅行", "1", 403, "该路径不支持 GET"},
         })
        expect_answer(share, c);
}

TEST(HandleRequest, GetReportsDeviceFailuresInItsOwnText)
{
    test::Share share;
    share.seed_library();
    share.player->seed(0, sim::playlist(4, 4, "坏", {}));
    share.open();
    {
        // the playlist file is not FIDL
        auto files = share.player->files(0);
        // The iterator is used directly below, which rests on file number 4 having been seeded
        // above.
        auto const broken =
            std::find_if(files.begin(), files.end(), [](auto const& f) { return f.file_no() == 4; });
        // Only the content is replaced, with twelve x bytes; the slot and record stay. The
        // playlist is thus still found by name and the failure comes from parsing it.
        share.player->seed_raw(0, broken->slot, broken->record, std::vector<std::uint8_t>(12, 'x'));
    }
    auto const response = share.request("GET", "/歌单/坏/a.mp3");
    EXPECT_EQ(response.status, 500);
    EXPECT_THAT(response.body, ::testing::StartsWith("读取歌单失败: parse error: "));

    // The reply to a record read now carries this text, and the expected message repeats it in
    // brackets after the file and unit.
    share.player->wrong_magic(sim::Answer::ReadRecord, "SRIONOFL");
    auto const refused = share.request("GET", "/歌曲/内置存储/a.mp3");
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body,
              "下载失败: device error: download_file: file 1 not found on memUnit 0 (SRIONOFL)");
}

}   // namespace
}   // namespace sablo::webdav
