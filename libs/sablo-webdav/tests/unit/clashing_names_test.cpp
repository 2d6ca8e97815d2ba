#include <gmock/gmock.h>

#include "share_fixture.hpp"

namespace sablo::webdav {
namespace {

std::vector<std::uint32_t> numbers(test::Share const& share, core::MemUnit mem_unit)
{
    std::vector<std::uint32_t> out;
    for (auto const& file : share.player->files(mem_unit))
        out.push_back(file.file_no());
    return out;
}

std::string content_of(test::Share const& share, core::MemUnit mem_unit, std::uint32_t file_no)
{
    auto const file = share.player->find(mem_unit, file_no);
    return std::string(file->content.begin(), file->content.end());
}

// A song put under a listed name lands in an earlier, freed slot: the song the client listed
// under the name keeps it, so the DELETE the client sends next removes that song.
TEST(ClashingNames, ASongKeepsTheNameItWasListedUnder)
{
    test::Share share;
    share.player->seed(0, sim::song(2, 2, "x", 120));   // slot 1 is free
    share.open();
    ASSERT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
              (std::vector<std::string>{"/歌曲/内置存储/", "/歌曲/内置存储/x.mp3"}));
    ASSERT_EQ(share.request("PUT", "/歌曲/内置存储/x.mp3", "1", std::string(300, 'n')).status, 201);
    ASSERT_EQ(numbers(share, 0), (std::vector<std::uint32_t>{3, 2}));   // the new song took slot 1

    EXPECT_EQ(share.request("GET", "/歌曲/内置存储/x.mp3").body, content_of(share, 0, 2));
    EXPECT_EQ(
        test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
        (std::vector<std::string>{"/歌曲/内置存储/", "/歌曲/内置存储/x (3).mp3", "/歌曲/内置存储/x.mp3"}));
    EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/x.mp3").status, 204);
    EXPECT_EQ(numbers(share, 0), (std::vector<std::uint32_t>{3}));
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

    EXPECT_EQ(share.request("GET", "/歌曲/内置存储/x (9).mp3").body, content_of(share, 0, 9));
    EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/x (9).mp3").status, 204);
    EXPECT_TRUE(numbers(share, 0).empty());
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
        EXPECT_EQ(got.body, content_of(share, 0, c.file_no));
    }
    EXPECT_EQ(
        test::hrefs_of(share.request("PROPFIND", "/歌曲/_全部歌曲/").body),
        (std::vector<std::string>{"/歌曲/_全部歌曲/", "/歌曲/_全部歌曲/x (9).mp3", "/歌曲/_全部歌曲/x.mp3"}));
    EXPECT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌单/P/").body),
              (std::vector<std::string>{"/歌单/P/", "/歌单/P/x (9).mp3", "/歌单/P/x.mp3"}));
    EXPECT_EQ(share.request("DELETE", "/歌单/P/x (9).mp3").status, 204);
    EXPECT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌单/P/").body),
              (std::vector<std::string>{"/歌单/P/", "/歌单/P/x.mp3"}));
    EXPECT_EQ(share.request("GET", "/歌单/P/x.mp3").body, content_of(share, 0, 4));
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
        ASSERT_EQ(numbers(share, 0), c.left);

        EXPECT_EQ(share.request("GET", c.gone).status, 404);
        EXPECT_EQ(share.request("PROPFIND", c.gone, "0").status, 404);
        EXPECT_EQ(share.request("DELETE", c.gone).status, 404);
        EXPECT_EQ(numbers(share, 0), c.left);
        EXPECT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
                  (std::vector<std::string>{"/歌曲/内置存储/", c.other}));
        EXPECT_EQ(share.request("GET", c.other).body, content_of(share, 0, c.left.front()));
    }
}

}   // namespace
}   // namespace sablo::webdav
