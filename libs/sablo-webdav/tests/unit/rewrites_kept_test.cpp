/*
 * Lists a folder, rewrites one of its records in place, closes and reopens the share, then asks
 * for the name listed earlier. An untouched record must still answer; one that another host stored
 * under the same number in between must give 404 and survive a DELETE. Each rewrite runs both with
 * the host's date kept and with the player stamping its own, so the share has to go by the date
 * the player really ends up holding.
 */
#include <gmock/gmock.h>

#include <fmt/format.h>

#include <functional>

#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/api/rename.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "share_fixture.hpp"

// A record rewritten in place stays the record its names were listed for, by the date the player
// holds for it, whether the player keeps the date the host wrote or stamps its own.
namespace sablo::webdav {
namespace {

// Far from the 1,765,000,000 the host writes below, so a date stamped by the player cannot pass
// for the host's.
constexpr std::uint32_t kPlayerClock = 1'700'000'500;

core::WallClock at_seconds(std::uint32_t seconds)
{
    return [seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
}

// Another host, while the application had the player closed, deletes the record and stores another
// under its number, with the name and size it now has but another date and other bytes.
void stranger_stored(sim::Player& player, core::MemUnit mem_unit, std::uint32_t file_no,
                     std::vector<std::uint8_t> content)
{
    // Slot and record are read before the delete, because the stranger has to reuse both.
    auto const held = player.find(mem_unit, file_no);
    ASSERT_TRUE(held);
    auto record = held->record;
    auto const date = core::parse_rio_file(record).mod_date;
    // The date is the one field changed: a record held at 1,765,000,000 comes back as
    // 1,765,001,000.
    core::overwrite_rio_file_fields(record, {.mod_date = date + 1000});
    // A transport of its own bypasses the share, which therefore cannot learn of the exchange.
    auto other_host = sim::make_transport(player);
    test::run(core::delete_file(*other_host, mem_unit, file_no));
    player.seed_raw(mem_unit, held->slot, record, std::move(content));
}

TEST(RewritesKept, ARecordRewrittenInPlaceIsToldFromAStrangerStoredUnderItsNumber)
{
    struct Case {
        std::string name;
        std::string folder;   // listed before the rewrite
        std::function<void(test::Share&)> rewrite;
        std::uint32_t file_no;
        std::string get_url;
        std::string delete_url;
        // Has to be as long as the content after the rewrite, or the size alone would betray the
        // stranger. P starts with two songs, so adding one calls for three entries and removing
        // one for a single entry.
        std::vector<std::uint8_t> stranger_content;
    };
    auto const playlist_of = [](std::vector<std::uint32_t> const& songs) {
        std::vector<core::PlaylistEntry> entries;
        entries.reserve(songs.size());
        for (auto const song : songs)
            entries.push_back(test::internal_entry(song));
        return core::serialize_fidl(entries);
    };
    std::vector<Case> const cases{
        {"a song retitled", "/歌曲/内置存储/",
         [](test::Share& share) {
             // The lock lasts until the lambda returns, so it is released before the share is
             // closed.
             auto lock = test::hold(*share.device);
             ASSERT_EQ(
                 test::run(core::rename_song_title(lock.transport(), 0, 5, "y", at_seconds(1'765'000'000))),
                 5U);
         },
         5, "/歌曲/内置存储/x.mp3", "/歌曲/内置存储/x.mp3", std::vector<std::uint8_t>(1000, 'n')},
        {"a playlist a song was added to", "/歌单/",
         [](test::Share& share) {
             auto lock = test::hold(*share.device);
             test::run(core::add_to_playlist(lock.transport(), 5, 0, 6, 0, at_seconds(1'765'000'000)));
         },
         6, "/歌单/P/x.mp3", "/歌单/P/", playlist_of({5, 5, 5})},
        {"a playlist the share took a member out of", "/歌单/",
         [](test::Share& share) { ASSERT_EQ(share.request("DELETE", "/歌单/P/z.mp3").status, 204); }, 6,
         "/歌单/P/x.mp3", "/歌单/P/", playlist_of({5})},
    };
    for (bool const player_stamps : {false, true})
        for (bool const stranger : {false, true})
            for (auto const& c : cases) {
                SCOPED_TRACE(
                    fmt::format("{}, {}, {}", c.name,
                                player_stamps ? "the player stamps its clock" : "the host's date kept",
                                stranger ? "a stranger stored since" : "unchanged since"));
                // A fresh share and player for each of the twelve runs, since a run leaves its
                // record rewritten or replaced.
                test::Share share;
                auto modes = share.player->modes();
                modes.keep_host_mod_date = !player_stamps;
                share.player->set_modes(modes);
                share.player->set_clock(kPlayerClock);
                share.player->seed(0, sim::song(1, 5, "x", 1000));
                share.player->seed(0, sim::song(2, 7, "z", 1000));
                share.player->seed(
                    0, sim::playlist(3, 6, "P", {test::internal_entry(5), test::internal_entry(7)}));
                share.open("0001");
                // This listing ties the names to the records, so it must come before the rewrite.
                ASSERT_EQ(share.request("PROPFIND", c.folder).status, 207);
                c.rewrite(share);
                // Closed before the stranger acts, and reopened under the same identifier so that
                // what was remembered for this player applies again.
                share.close();
                if (stranger) stranger_stored(*share.player, 0, c.file_no, c.stranger_content);
                share.open("0001");

                EXPECT_EQ(share.request("GET", c.get_url).status, stranger ? 404 : 200);
                if (!stranger) continue;
                EXPECT_EQ(share.request("DELETE", c.delete_url).status, 404);
                // The refused DELETE must also have left the stranger's record in place; a 404
                // alone would not show that.
                EXPECT_THAT(share.numbers(0), ::testing::Contains(c.file_no));
            }
}

}   // namespace
}   // namespace sablo::webdav
