/*
 * Uploads each tagged sample through the share and parses the record the simulated player then
 * holds, so the texts are checked as stored.
 */
#include <gmock/gmock.h>

#include "sablo/test/tagged_songs.hpp"
#include "share_fixture.hpp"

namespace sablo::webdav {
namespace {

TEST(PutTags, APutSongsTextsAreReadFromEveryShapeOfTag)
{
    test::Share share;
    share.open();
    for (auto const& song : test::tagged_songs()) {
        SCOPED_TRACE(song.why);
        auto const response = share.request("PUT", "/歌曲/内置存储/" + song.file_name, "1",
                                            std::string(song.data.begin(), song.data.end()));
        ASSERT_EQ(response.status, 201) << response.body;
        // The samples share one player, so the latest upload is the last file of unit 0.
        auto const stored = share.player->files(0).back();
        auto const record = core::parse_rio_file(stored.record);
        EXPECT_EQ(record.name, "D:\\" + song.file_name);
        EXPECT_EQ(record.title, song.shown_title());
        EXPECT_EQ(record.artist, song.artist);
        EXPECT_EQ(record.album, song.album);
        // One expected content serves every sample, whatever tag its data carried.
        EXPECT_EQ(stored.content, test::tagged_song_audio());
    }
}

}   // namespace
}   // namespace sablo::webdav
