/*
 * Checks that changing a song or playlist in place never touches another record whose number has
 * the same low 16 bits. A table pairs each kind of change with the records to seed and a test of
 * its result. The single test runs each change on a fresh simulated player and accepts two
 * endings: the change was made, or it was refused and the player's files are as before. In both,
 * the other record has to keep its data and content.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "player_fixture.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/api/playlist_add.hpp"
#include "sablo/core/api/rename.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/test/run.hpp"

namespace sablo::test::rewrite {
namespace {

using core::PlaylistEntry;
using ::testing::IsEmpty;

// The overwrite request carries a number's low 16 bits: these share them with 1 and 2.
constexpr std::uint32_t kSharesWithOne = 65537;
// 65538 is 0x10002, so cutting it to 16 bits leaves 2, the number of the playlist in the cases
// below.
constexpr std::uint32_t kSharesWithTwo = 65538;

// A record another writer left with bit 0 set: its texts want repairing.
sim::SeedFile needing_repair(sim::SeedFile file)
{
    // Replaces the bits instead of adding to them. The file is passed by value, so the caller's
    // own copy stays as it was.
    file.bits = core::kBitsHostWritten | core::kBitsNeedsRepair;
    return file;
}

bool holds_title(sim::Player const& player, std::string_view title, std::vector<std::uint8_t> const& content)
{
    // Title and content have to match in the same record, so a new title over damaged audio does
    // not count.
    for (auto const& f : player.files(kInternal))
        if (record_of(f).title == title && f.content == content) return true;
    return false;
}

bool some_playlist_names(sim::Player const& player, PlaylistEntry const& entry)
{
    for (auto const& f : player.files(kInternal)) {
        // Only playlist content is handed to the parser; songs hold other data.
        if (record_of(f).type != core::kTypePls) continue;
        auto const entries = core::parse_fidl(f.content);
        if (std::find(entries.begin(), entries.end(), entry) != entries.end()) return true;
    }
    return false;
}

// One change with its starting records. A change may report a refusal by returning false or by
// throwing a SabloError, and made is consulted only after it returned true.
struct Case {
    std::string_view name;
    std::vector<sim::SeedFile> files;   // slot 1 holds the record that shares the target's low bits
    // true when the change was made; false when it was refused
    std::function<bool(core::Transport&)> change;
    // what a change that was made left on the player, besides the untouched other record
    std::function<bool(sim::Player const&)> made;
};

std::vector<Case> rewrites_of_a_number_another_record_shares()
{
    auto const target = song(2, 1, "Target");
    auto const target_content = target.content;
    // Both lambdas capture by copy, so the check keeps its own title and content after this
    // function has returned.
    auto const renamed = [=](std::string const& title) {
        return [=](sim::Player const& p) { return holds_title(p, title, target_content); };
    };
    auto const playlist_named = [](std::uint32_t rio_num) {
        return [=](sim::Player const& p) { return some_playlist_names(p, {rio_num, kSameUnit}); };
    };
    // Songs numbered 1 are paired with 65537 and playlists numbered 2 with 65538. The title batch
    // seeds its own song but is compared with the content of "Target", so song() has to give the
    // same content whatever the title. Song 5 is expected in playlists as 0x4005.
    return {
        {"a rename",
         {song(1, kSharesWithOne, "Victim", 5000), target},
         [](core::Transport& t) {
             run(core::rename_song_title(t, kInternal, 1, "Renamed", fixed_clock(kNow)));
             return true;
         },
         renamed("Renamed")},
        {"a title batch",
         {song(1, kSharesWithOne, "Victim", 5000), song(2, 1, "Target (Live)")},
         [](core::Transport& t) {
             auto const outcomes = run(core::batch_strip_noise(t, {{1, kInternal, "Target (Live)"}}, {}));
             // The batch reports failure in its outcome for each song, so that has to be turned
             // into the plain yes or no the test expects.
             return outcomes.front().success && outcomes.front().error.empty();
         },
         renamed("Target")},
        {"an encoding repair",
         {song(1, kSharesWithOne, "Victim", 5000), needing_repair(target)},
         [](core::Transport& t) {
             run(core::repair_song_encoding(t, kInternal, 1, fixed_clock(kNow)));
             return true;
         },
         renamed("Target")},
        {"an add to a playlist",
         {song(1, kSharesWithTwo, "Victim", 5000), playlist(2, 2, {}), song(3, 5, "Five")},
         [](core::Transport& t) {
             run(core::add_to_playlist(t, 5, kInternal, 2, kInternal, fixed_clock(kNow)));
             return true;
         },
         playlist_named(0x4005)},
        {"a batch add to a playlist",
         {song(1, kSharesWithTwo, "Victim", 5000), playlist(2, 2, {}), song(3, 5, "Five")},
         [](core::Transport& t) {
             core::SongToAdd const five[] = {{.song = {5, kInternal}}};
             auto const outcomes =
                 run(core::add_songs_to_playlist(t, five, {2, kInternal}, std::nullopt, fixed_clock(kNow)));
             // Throwing the stored error sends it through the same message check as changes that
             // throw by themselves.
             if (outcomes.front().error) throw *outcomes.front().error;
             return outcomes.front().added;
         },
         playlist_named(0x4005)},
        {"a playlist's encoding repair",
         {song(1, kSharesWithTwo, "Victim", 5000), needing_repair(playlist(2, 2, {{0x4005, kSameUnit}})),
          song(3, 5, "Five")},
         [](core::Transport& t) {
             run(core::repair_playlist_encoding(t, 2, kInternal, fixed_clock(kNow)));
             return true;
         },
         [](sim::Player const& p) {
             // The playlist is looked up by its full number, and the repair counts once the
             // needs-repair bit is clear.
             auto const list = p.find(kInternal, 2);
             return list && (record_of(*list).bits & core::kBitsNeedsRepair) == 0;
         }},
        {"a playlist's clean-up when its song is freed",
         {song(1, kSharesWithTwo, "Victim", 5000), playlist(2, 2, {{0x4005, kSameUnit}}), song(3, 5, "Five")},
         [](core::Transport& t) {
             core::SongToFree const five[] = {{.song = {5, kInternal}}};
             return run(core::free_songs(t, five, fixed_clock(kNow))).front().freed;
         },
         [](sim::Player const& p) {
             // Both halves are needed: the song has to be gone, and no playlist may still name it.
             return !p.find(kInternal, 5) && !some_playlist_names(p, {0x4005, kSameUnit});
         }},
    };
}

TEST(InPlaceRewrite, NeverReachesARecordSharingTheNumbersLowBits)
{
    for (auto const& c : rewrites_of_a_number_another_record_shares()) {
        SCOPED_TRACE(c.name);
        sim::Player player{sim::kDefaultTotal, sim::kDefaultTotal};
        auto const transport = sim::make_transport(player);
        // Replaces real pauses with nothing. It has to be a named object, because the hook should
        // last until the change has run.
        core::ScopedPauseHook const no_waiting{[](std::chrono::milliseconds) {}};
        for (auto const& file : c.files)
            player.seed(kInternal, file);
        auto const before = player.files(kInternal);
        // Refers into before, and relies on the first seeded file being listed first.
        auto const& other = before.front();

        // Stays empty when the change throws, which the check at the end treats the same as false.
        std::optional<bool> made;
        try {
            made = c.change(*transport);
        } catch (core::SabloError const& e) {
            // the unit in the user's words, not the command's argument name
            EXPECT_THAT(e.what(), ::testing::AllOf(::testing::StartsWith("内置存储上编号 "),
                                                   ::testing::HasSubstr("无法原地改写")));
        }

        // Looks the record up by its full number, such as 65537, not by the low bits it shares.
        auto const after = player.find(kInternal, other.file_no());
        // A fatal check, since the lines below dereference the result; if it fails, the remaining
        // cases are not run.
        ASSERT_TRUE(after);
        EXPECT_EQ(after->record, other.record);
        EXPECT_EQ(after->content, other.content);
        if (made.value_or(false))
            EXPECT_TRUE(c.made(player));
        else
            EXPECT_EQ(player.files(kInternal), before);   // refused: nothing changed
        EXPECT_THAT(player.violations(), IsEmpty());
    }
}

}   // namespace
}   // namespace sablo::test::rewrite
