#include <gmock/gmock.h>

#include "share_fixture.hpp"

namespace sablo::webdav {
namespace {

// A song put under a listed name lands in an earlier, freed slot: the URL the PUT answered for
// reaches the song it stored, in every method and in the next listing, and the song listed there
// before stays under a marked name, so a copy tool that deletes what it just put removes only that.
TEST(ClashingNames, APutNameReachesTheSongItStored)
{
    test::Share share;
    share.player->seed(0, sim::song(2, 2, "x", 120));   // slot 1 is free
    share.player->seed(0, sim::playlist(3, 5, "Dup", {test::internal_entry(2), test::internal_entry(2)}));
    share.open();
    ASSERT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
              (std::vector<std::string>{"/歌曲/内置存储/", "/歌曲/内置存储/x.mp3"}));
    ASSERT_EQ(share.request("PUT", "/歌曲/内置存储/x.mp3", "1", std::string(300, 'n')).status, 201);
    ASSERT_EQ(share.numbers(0), (std::vector<std::uint32_t>{6, 2, 5}));   // the new song took slot 1

    EXPECT_EQ(share.request("GET", "/歌曲/内置存储/x.mp3").body, std::string(300, 'n'));
    EXPECT_THAT(share.request("HEAD", "/歌曲/内置存储/x.mp3").headers,
                ::testing::Contains(std::pair<std::string, std::string>("Content-Length", "300")));
    EXPECT_THAT(share.request("PROPFIND", "/歌曲/内置存储/x.mp3", "0").body,
                ::testing::HasSubstr("<D:getcontentlength>300<"));
    EXPECT_EQ(
        test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
        (std::vector<std::string>{"/歌曲/内置存储/", "/歌曲/内置存储/x.mp3", "/歌曲/内置存储/x (2).mp3"}));
    EXPECT_THAT(share.request("PROPFIND", "/歌曲/内置存储/x.mp3", "0").body,
                ::testing::HasSubstr("<D:getcontentlength>300<"));
    EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/x.mp3").status, 204);
    EXPECT_EQ(share.numbers(0), (std::vector<std::uint32_t>{2, 5}));
    EXPECT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌单/Dup/").body),
              (std::vector<std::string>{"/歌单/Dup/", "/歌单/Dup/x.mp3", "/歌单/Dup/x (2).mp3"}));
}

// A member's own Depth 0 answer is kept as its folder's listing is: a PUT over the name drops it
// with the folder, so the URL never answers the song it named before.
TEST(ClashingNames, AMembersOwnEntryGoesWithAPutOverIt)
{
    test::Share share;
    share.player->seed(0, sim::song(2, 2, "x", 120));
    share.open();
    // asked before its folder is listed, the member's entry is kept under its own URL
    ASSERT_THAT(share.request("PROPFIND", "/歌曲/内置存储/x.mp3", "0").body,
                ::testing::HasSubstr("<D:getcontentlength>120<"));
    ASSERT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body).size(), 2U);
    ASSERT_EQ(share.request("PUT", "/歌曲/内置存储/x.mp3", "1", std::string(300, 'n')).status, 201);

    EXPECT_THAT(share.request("PROPFIND", "/歌曲/内置存储/x.mp3", "0").body,
                ::testing::HasSubstr("<D:getcontentlength>300<"));
}

// The song listed under the marked name still answers to it once the song that held the plain
// name has gone: a client that listed the folder before the other's delete reaches it.
TEST(ClashingNames, AMarkedNameOutlivesTheClash)
{
    test::Share share;
    share.player->seed(0, sim::song(1, 4, "x", 40));
    share.player->seed(0, sim::song(2, 9, "x", 90));
    share.open();
    ASSERT_EQ(
        test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
        (std::vector<std::string>{"/歌曲/内置存储/", "/歌曲/内置存储/x.mp3", "/歌曲/内置存储/x (9).mp3"}));
    ASSERT_EQ(share.request("DELETE", "/歌曲/内置存储/x.mp3").status, 204);

    EXPECT_EQ(share.request("GET", "/歌曲/内置存储/x (9).mp3").body, share.content_of(0, 9));
    EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/x (9).mp3").status, 204);
    EXPECT_TRUE(share.numbers(0).empty());
}

// A clash the share has not listed goes by file number: the lowest keeps the plain name, in unit
// folders, the all-songs folder and playlists alike; a restart forgets what was listed.
TEST(ClashingNames, AClashNotListedBeforeGoesByFileNumber)
{
    test::Share share;
    share.player->seed(0, sim::song(1, 9, "x", 90));
    share.player->seed(0, sim::song(2, 4, "x", 40));
    share.player->seed(0, sim::playlist(3, 5, "P", {test::internal_entry(9), test::internal_entry(4)}));
    share.open();
    struct Case {
        std::string url;
        std::uint32_t file_no;
    };
    for (auto const& c : std::vector<Case>{{"/歌曲/内置存储/x.mp3", 4},
                                           {"/歌曲/内置存储/x (9).mp3", 9},
                                           {"/歌单/P/x.mp3", 4},
                                           {"/歌单/P/x (9).mp3", 9}}) {
        SCOPED_TRACE(c.url);
        auto const got = share.request("GET", c.url);
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, share.content_of(0, c.file_no));
    }
    EXPECT_EQ(
        test::hrefs_of(share.request("PROPFIND", "/歌曲/_全部歌曲/").body),
        (std::vector<std::string>{"/歌曲/_全部歌曲/", "/歌曲/_全部歌曲/x (9).mp3", "/歌曲/_全部歌曲/x.mp3"}));
    EXPECT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌单/P/").body),
              (std::vector<std::string>{"/歌单/P/", "/歌单/P/x (9).mp3", "/歌单/P/x.mp3"}));
    EXPECT_EQ(share.request("DELETE", "/歌单/P/x (9).mp3").status, 204);
    EXPECT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌单/P/").body),
              (std::vector<std::string>{"/歌单/P/", "/歌单/P/x.mp3"}));
    EXPECT_EQ(share.request("GET", "/歌单/P/x.mp3").body, share.content_of(0, 4));
}

// A DELETE a client sends again after it succeeded, or a GET of the name it removed, finds
// nothing: no other song answers to a name it was never listed under, whether a song stored as
// "name (its number)" or one that loses a clash once the other has gone.
TEST(ClashingNames, AGoneNameAnswersNothing)
{
    struct Case {
        std::string name;
        std::vector<sim::SeedFile> songs;
        std::string gone;
        std::vector<std::uint32_t> left;
        std::string other;   // the name the song left keeps
    };
    std::vector<Case> const cases = {
        {"a stored name that looks like a mark",
         {sim::song(1, 2, "song", 20), sim::song(2, 7, "song (2)", 70)},
         "/歌曲/内置存储/song%20(2).mp3",
         {2},
         "/歌曲/内置存储/song.mp3"},
        {"the plain name of a clash",
         {sim::song(1, 1, "x", 10), sim::song(2, 5, "x", 50)},
         "/歌曲/内置存储/x.mp3",
         {5},
         "/歌曲/内置存储/x (5).mp3"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::Share share;
        for (auto const& song : c.songs)
            share.player->seed(0, song);
        share.open();
        ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
        ASSERT_EQ(share.request("DELETE", c.gone).status, 204);
        ASSERT_EQ(share.numbers(0), c.left);

        EXPECT_EQ(share.request("GET", c.gone).status, 404);
        EXPECT_EQ(share.request("PROPFIND", c.gone, "0").status, 404);
        EXPECT_EQ(share.request("DELETE", c.gone).status, 404);
        EXPECT_EQ(share.numbers(0), c.left);
        EXPECT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
                  (std::vector<std::string>{"/歌曲/内置存储/", c.other}));
        EXPECT_EQ(share.request("GET", c.other).body, share.content_of(0, c.left.front()));
    }
}

// A name the share removed stays gone while a namesake another writer stored meanwhile is not
// listed: a DELETE sent again finds nothing and leaves the namesake, until the folder is listed
// again.
TEST(ClashingNames, ARemovedNameIsNotHandedToANamesakeStoredSince)
{
    struct Case {
        std::string name;
        std::vector<sim::SeedFile> first;
        std::string folder;
        std::vector<sim::SeedFile> later;
        std::string gone;
        unsigned repeated;   // the repeated DELETE's answer
        std::string relisted;
    };
    std::vector<Case> const cases = {
        {"a song in its unit",
         {sim::song(1, 1, "x", 10)},
         "/歌曲/内置存储/",
         {sim::song(2, 5, "x", 50)},
         "/歌曲/内置存储/x.mp3",
         404,
         "/歌曲/内置存储/x.mp3"},
        {"a playlist",
         {sim::playlist(1, 3, "P", {})},
         "/歌单/",
         {sim::playlist(2, 6, "P", {})},
         "/歌单/P/",
         404,
         "/歌单/P/"},
        {"a playlist's entry",
         {sim::song(1, 1, "x", 10), sim::song(2, 5, "x", 50),
          sim::playlist(3, 3, "P", {test::internal_entry(1)})},
         "/歌单/P/",
         {sim::playlist(3, 3, "P", {test::internal_entry(1), test::internal_entry(5)})},
         "/歌单/P/x.mp3",
         404,
         "/歌单/P/x.mp3"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::Share share;
        for (auto const& file : c.first)
            share.player->seed(0, file);
        share.open();
        ASSERT_EQ(share.request("PROPFIND", c.folder).status, 207);
        for (auto const& file : c.later)
            share.player->seed(0, file);
        ASSERT_EQ(share.request("DELETE", c.gone).status, 204);
        auto const left = share.player->files(0);

        EXPECT_EQ(share.request("PROPFIND", c.gone, "0").status, 404);
        EXPECT_EQ(share.request("DELETE", c.gone).status, c.repeated);
        EXPECT_EQ(share.player->files(0), left);
        ASSERT_EQ(share.request("PROPFIND", c.folder).status, 207);
        EXPECT_EQ(share.request("PROPFIND", c.relisted, "0").status, 207);
    }
}

// The share's own store under a removed name makes the name reach what it stored.
TEST(ClashingNames, ANameStoredAgainReachesTheNewFile)
{
    test::Share share;
    share.player->seed(0, sim::song(1, 1, "x", 10));
    share.player->seed(0, sim::playlist(2, 3, "P", {}));
    share.open();
    ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
    ASSERT_EQ(share.request("PROPFIND", "/歌单/").status, 207);
    ASSERT_EQ(share.request("DELETE", "/歌曲/内置存储/x.mp3").status, 204);
    ASSERT_EQ(share.request("DELETE", "/歌单/P/").status, 204);

    ASSERT_EQ(share.request("PUT", "/歌曲/内置存储/x.mp3", "1", std::string(300, 'n')).status, 201);
    auto const got = share.request("GET", "/歌曲/内置存储/x.mp3");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, std::string(300, 'n'));
    ASSERT_EQ(share.request("MKCOL", "/歌单/P/").status, 201);
    EXPECT_EQ(share.request("PROPFIND", "/歌单/P/", "0").status, 207);
}

// MKCOL of a name a playlist goes by, as its folder lists it or, never listed, as the player holds
// it, on either unit: 405, nothing stored, and the playlist keeps its name and its songs.
TEST(ClashingNames, AFolderIsNeverMadeOverAPlaylistsName)
{
    struct Case {
        std::string name;
        core::MemUnit old_unit;
        bool listed_first;
        std::string url;
        std::string kept;   // the folder that lists the playlist's song after
    };
    for (auto const& c : std::vector<Case>{
             {"the same unit, never listed", core::kInternalMemory, false, "/歌单/Mix", "/歌单/Mix/"},
             {"the SD card, listed", core::kSdCard, true, "/歌单/Mix/", "/歌单/Mix/"},
             {"a mark the listing gave, listed", core::kInternalMemory, true, "/歌单/Mix%20(4)",
              "/歌单/Mix (4)/"},
             {"a mark the listing would give, never listed", core::kInternalMemory, false, "/歌单/Mix%20(4)/",
              "/歌单/Mix (4)/"}}) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.player->seed(0, sim::song(1, 1, "x", 10));
        share.player->seed(c.old_unit, sim::playlist(2, 3, "Mix", {test::internal_entry(1)}));
        share.player->seed(c.old_unit, sim::playlist(3, 4, "Mix", {test::internal_entry(1)}));
        share.open();
        if (c.listed_first) {
            ASSERT_EQ(share.request("PROPFIND", "/歌单/").status, 207);
        }
        auto const before = share.held();

        EXPECT_EQ(share.request("MKCOL", c.url).status, 405);
        EXPECT_EQ(share.held(), before);
        EXPECT_THAT(test::hrefs_of(share.request("PROPFIND", "/歌单/").body),
                    ::testing::UnorderedElementsAre("/歌单/", "/歌单/Mix/", "/歌单/Mix (4)/"));
        EXPECT_EQ(test::hrefs_of(share.request("PROPFIND", c.kept).body),
                  (std::vector<std::string>{c.kept, c.kept + "x.mp3"}));
        EXPECT_EQ(share.request("MKCOL", "/歌单/Mix2").status, 201);
    }
}

// A song a playlist holds twice is listed under two names, each its own entry: a DELETE of one
// takes out that entry alone, and the name then answers as one the share removed, in every method,
// while the other still reaches the entry it was listed for.
TEST(ClashingNames, ADeleteOfOneNameOfASongHeldTwiceTakesOutItsEntryAlone)
{
    struct Case {
        std::string gone;
        std::string kept;
        std::vector<core::PlaylistEntry> left;
        std::vector<core::PlaylistEntry> after_kept;
    };
    auto const b = test::internal_entry(2);
    auto const c_entry = test::internal_entry(7);
    for (auto const& c : std::vector<Case>{{"b.mp3", "b (2).mp3", {c_entry, b}, {c_entry}},
                                           {"b (2).mp3", "b.mp3", {b, c_entry}, {c_entry}}}) {
        SCOPED_TRACE(c.gone);
        test::Share share;
        share.player->seed(0, sim::song(1, 2, "b", 20));
        share.player->seed(0, sim::song(2, 7, "c", 30));
        share.player->seed(0, sim::playlist(3, 5, "Dup", {b, c_entry, b}));
        share.open();
        auto const entries = [&] { return core::parse_fidl(share.player->find(0, 5)->content); };
        ASSERT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌单/Dup/").body),
                  (std::vector<std::string>{"/歌单/Dup/", "/歌单/Dup/b.mp3", "/歌单/Dup/c.mp3",
                                            "/歌单/Dup/b (2).mp3"}));
        ASSERT_EQ(share.request("DELETE", "/歌单/Dup/" + c.gone).status, 204);
        EXPECT_EQ(entries(), c.left);

        auto const again = share.request("DELETE", "/歌单/Dup/" + c.gone);
        EXPECT_EQ(again.status, 404) << again.body;
        EXPECT_EQ(share.request("GET", "/歌单/Dup/" + c.gone).status, 404);
        EXPECT_EQ(share.request("PROPFIND", "/歌单/Dup/" + c.gone, "0").status, 404);
        EXPECT_EQ(share.request("GET", "/歌单/Dup/" + c.kept).body, share.content_of(0, 2));
        EXPECT_THAT(test::hrefs_of(share.request("PROPFIND", "/歌单/Dup/").body),
                    ::testing::UnorderedElementsAre("/歌单/Dup/", "/歌单/Dup/c.mp3", "/歌单/Dup/" + c.kept));
        ASSERT_EQ(share.request("DELETE", "/歌单/Dup/" + c.kept).status, 204);
        EXPECT_EQ(entries(), c.after_kept);
        EXPECT_EQ(share.numbers(0), (std::vector<std::uint32_t>{2, 7, 5}));
    }
}

// A song held three times: each later entry carries one mark, and a DELETE of it takes out that
// entry alone.
TEST(ClashingNames, EachEntryOfASongHeldThriceHasOneMark)
{
    test::Share share;
    auto const b = test::internal_entry(2);
    auto const c_entry = test::internal_entry(7);
    share.player->seed(0, sim::song(1, 2, "b", 20));
    share.player->seed(0, sim::song(2, 7, "c", 30));
    share.player->seed(0, sim::playlist(3, 5, "Dup", {b, c_entry, b, b}));
    share.open();
    ASSERT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌单/Dup/").body),
              (std::vector<std::string>{"/歌单/Dup/", "/歌单/Dup/b.mp3", "/歌单/Dup/c.mp3",
                                        "/歌单/Dup/b (2).mp3", "/歌单/Dup/b (2-3).mp3"}));
    ASSERT_EQ(share.request("DELETE", "/歌单/Dup/b (2).mp3").status, 204);

    EXPECT_EQ(core::parse_fidl(share.player->find(0, 5)->content),
              (std::vector<core::PlaylistEntry>{b, c_entry, b}));
    EXPECT_EQ(share.request("GET", "/歌单/Dup/b (2-3).mp3").body, share.content_of(0, 2));
    EXPECT_EQ(share.request("DELETE", "/歌单/Dup/b (2).mp3").status, 404);
}

}   // namespace
}   // namespace sablo::webdav
