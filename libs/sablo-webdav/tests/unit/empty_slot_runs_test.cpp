#include <gmock/gmock.h>

#include "share_fixture.hpp"

namespace sablo::webdav {
namespace {

// A player that leaves deleted songs' slots empty can hold a song and a playlist far behind a run
// of empty slots: the share lists them and serves the song.
TEST(EmptySlotRuns, SongsAndPlaylistsBehindThemAreListedAndServed)
{
    test::Share share;
    share.player->seed(0, sim::song(1, 1, "a", 100));
    share.player->seed(0, sim::song(300, 30, "far", 70));
    share.player->seed(0, sim::playlist(310, 31, "远", {test::internal_entry(30)}));
    share.open();

    EXPECT_EQ(
        test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
        (std::vector<std::string>{"/歌曲/内置存储/", "/歌曲/内置存储/a.mp3", "/歌曲/内置存储/far.mp3"}));
    EXPECT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌单/远/").body),
              (std::vector<std::string>{"/歌单/远/", "/歌单/远/far.mp3"}));
    auto const far = share.player->find(0, 30);
    auto const response = share.request("GET", "/歌单/远/far.mp3");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string(far->content.begin(), far->content.end()));
}

}   // namespace
}   // namespace sablo::webdav
