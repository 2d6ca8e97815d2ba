/*
 * Sends one shared table of tagged songs to the test player as single uploads, as a batch and
 * through a sync run, and expects the same stored texts from each. Each test writes the files to a
 * temporary folder, runs its command and passes the memory unit it filled to the shared check.
 */
#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/test/tagged_songs.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands {
namespace {

using nlohmann::ordered_json;

class TagTexts : public ::testing::Test {
protected:
    void SetUp() override { c.open(); }

    // The texts each file of the table left in the unit's records, and its sound sent without the tag.
    void expect_every_song_read(core::MemUnit mem_unit)
    {
        auto const stored = c.player->files(mem_unit);
        for (auto const& song : test::tagged_songs()) {
            SCOPED_TRACE(song.why);
            // Matched by the stored name, "D:\" plus the file name, because the title is what is
            // being checked.
            auto const found = std::find_if(stored.begin(), stored.end(), [&](auto const& file) {
                return core::parse_rio_file(file.record).name == "D:\\" + song.file_name;
            });
            // Ends this helper before end() is dereferenced; the songs after it in the table then
            // go unchecked.
            ASSERT_NE(found, stored.end());
            auto const record = core::parse_rio_file(found->record);
            EXPECT_EQ(record.title, song.shown_title());
            EXPECT_EQ(record.artist, song.artist);
            EXPECT_EQ(record.album, song.album);
            EXPECT_EQ(found->content, test::tagged_song_audio());
        }
    }

    test::PlayerCommands c;
    test::TempDir dir;
};

TEST_F(TagTexts, UploadSongReadsEveryShapeOfTag)
{
    for (auto const& song : test::tagged_songs())
        c.ok("upload_song", fmt::format(R"({{"path": {}, "memUnit": 0}})",
                                        ordered_json(dir.write(song.file_name, song.data)).dump()));
    expect_every_song_read(0);
}

TEST_F(TagTexts, UploadSongBatchReadsEveryShapeOfTag)
{
    auto paths = ordered_json::array();
    for (auto const& song : test::tagged_songs())
        paths.push_back(dir.write(song.file_name, song.data));
    auto const outcomes =
        c.ok("upload_song_batch", fmt::format(R"({{"paths": {}, "memUnit": 1}})", paths.dump()));
    // The batch command succeeds even when a file in it fails, so each outcome has to be looked
    // at.
    for (auto const& outcome : outcomes)
        EXPECT_EQ(outcome["success"], true) << outcome.dump();
    expect_every_song_read(1);
}

TEST_F(TagTexts, ASyncRunReadsEveryShapeOfTag)
{
    test::DataHome home;
    for (auto const& song : test::tagged_songs())
        dir.write(song.file_name, song.data);
    EXPECT_EQ(
        c.ok_text("add_sync_rule", fmt::format(R"({{"localPath": {}, "memUnit": 0, "playlistFileNo": null}})",
                                               ordered_json(dir.path.string()).dump())),
        "null");
    // Adding a rule answers only null, so its id is taken from the last entry of the list.
    auto const id = c.ok("list_sync_rules").back()["id"].get<std::string>();
    auto const answer = c.ok("run_sync", fmt::format(R"({{"ruleId": "{}"}})", id));
    EXPECT_EQ(answer["added"].size(), test::tagged_songs().size()) << answer.dump();
    expect_every_song_read(0);
}

}   // namespace
}   // namespace sablo::commands
