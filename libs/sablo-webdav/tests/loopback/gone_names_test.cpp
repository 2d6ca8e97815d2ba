#include "loopback_fixture.hpp"
#include "sablo/core/api/rename.hpp"

namespace sablo::webdav {
namespace {

// Two songs stored as track01.mp3 on a card that cannot rewrite a record in place, so a title edit
// stores the song again under a new number; curl speaks to the share as a user's client would.
struct GoneNames : ::testing::Test {
    test::LoopbackShare share;

    GoneNames()
    {
        auto modes = share.player->modes();
        modes.overwrite_ignores_title[1] = true;
        share.player->set_modes(modes);
        share.player->seed(1, sim::song(1, 1, "track01", 3000));
        share.player->seed(1, sim::song(2, 2, "track01", 4000));
        share.start();
    }

    // curl's status and the body it read.
    std::pair<std::string, std::string> curl(std::vector<std::string> args)
    {
        std::vector<std::string> argv = {"curl", "-s", "-w", "\n%{http_code}"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto const finished = test::run_program(argv);
        EXPECT_EQ(finished.exit_code, 0) << finished.err;
        auto const cut = finished.out.rfind('\n');
        return {finished.out.substr(cut + 1), finished.out.substr(0, cut)};
    }

    std::string song(std::uint32_t file_no) const { return share.content_of(1, file_no); }
};

TEST_F(GoneNames, ATitleEditAndARepeatedDeleteReachOnlyTheSongListed)
{
    auto const plain = share.url("/歌曲/SD卡/track01.mp3");
    auto const marked = share.url("/歌曲/SD卡/track01 (2).mp3");
    auto const [listed, hrefs] = curl({"-X", "PROPFIND", "-H", "Depth: 1", share.url("/歌曲/SD卡/")});
    ASSERT_EQ(listed, "207");
    ASSERT_THAT(hrefs, ::testing::HasSubstr("track01%20%282%29.mp3"));

    // the edit, as the rename command makes it and tells the share
    std::uint32_t copy = 0;
    {
        auto lock = test::hold(*share.device);
        copy = test::run(core::rename_song_title(lock.transport(), 1, 1, "Edited"));
    }
    ASSERT_NE(copy, 1U);
    share.server.cache()->song_replaced(1, 1, copy);

    EXPECT_EQ(curl({plain}), std::make_pair(std::string("200"), song(copy)));
    EXPECT_EQ(curl({marked}), std::make_pair(std::string("200"), song(2)));
    EXPECT_EQ(curl({"-X", "DELETE", plain}).first, "204");
    // a client that did not hear the answer sends it again
    EXPECT_EQ(curl({"-X", "DELETE", plain}).first, "404");
    EXPECT_EQ(curl({plain}).first, "404");
    ASSERT_EQ(share.player->files(1).size(), 1U);
    EXPECT_EQ(share.player->files(1).front().file_no(), 2U);
    EXPECT_EQ(curl({marked}), std::make_pair(std::string("200"), song(2)));
}

}   // namespace
}   // namespace sablo::webdav
