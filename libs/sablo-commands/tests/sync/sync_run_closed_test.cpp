// The player closed, or used by another command, while a run is between items: the run sees the
// empty device slot, or what the other command did, at its next item. Driven on one thread, so the
// other command always lands while the run is in the middle.
#include <algorithm>
#include <functional>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/commands/sync/rules_file.hpp"
#include "sablo/commands/sync/run_sync.hpp"
#include "sablo/commands/sync/song_names.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/error.hpp"
#include "sablo/test/hooked_link.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char const* kRuleId = "0b7e4c1a-2f3d-4e5a-9b6c-7d8e9fa0b1c2";

asio::awaitable<void> close_slot(std::shared_ptr<DeviceSlot> slot)
{
    auto device = co_await slot->lock();
    device.replace(nullptr);
}

asio::awaitable<void> open_slot(std::shared_ptr<DeviceSlot> slot, std::unique_ptr<core::Transport> transport)
{
    auto device = co_await slot->lock();
    device.replace(std::move(transport));
}

// Another command's upload of a song, which the player numbers as it likes.
asio::awaitable<std::uint32_t> upload_fresh(core::Transport& transport, std::string name = "fresh.mp3")
{
    auto const content = test::bytes_of(3000, 9);
    core::RioFile header;
    header.name = std::move(name);
    header.title = "fresh";
    header.size = static_cast<std::uint32_t>(content.size());
    header.type = core::kTypeMpg3;
    co_return co_await core::upload_file(transport, 0, content, header);
}

// The same upload, then added to a playlist.
asio::awaitable<void> add_new_song(DeviceSlot& slot, std::uint32_t playlist_file_no)
{
    auto device = co_await slot.lock();
    auto const file_no = co_await upload_fresh(device.transport());
    co_await core::add_to_playlist(device.transport(), file_no, 0, playlist_file_no, 0);
}

asio::awaitable<void> store_song(DeviceSlot& slot, std::string name = "fresh.mp3")
{
    auto device = co_await slot.lock();
    co_await upload_fresh(device.transport(), std::move(name));
}

// Another command's delete of the unit's newest song, which takes its playlist entries with it.
asio::awaitable<void> free_newest_song(DeviceSlot& slot)
{
    auto device = co_await slot.lock();
    std::uint32_t newest = 0;
    for (auto const& record : co_await core::list_files(device.transport(), 0))
        if (record.type == core::kTypeMpg3) newest = std::max(newest, record.file_no);
    core::SongToFree const song[] = {{.song = {newest, 0}, .replacement = {}, .expected = {}}};
    co_await core::free_songs(device.transport(), song);
}

asio::awaitable<void> nothing()
{
    co_return;
}

// Another command, started once the run sends the first request of one kind; it queues behind the
// run and takes the slot when the run lets go of it.
using Action = std::function<asio::awaitable<void>()>;

class SyncRunClosed : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::uint16_t slot = 1; slot <= 4; ++slot)
            player->seed(0, test::song(slot, slot, fmt::format("gone{}", slot)));
        save_rules({{kRuleId, music.path.string(), 0, std::nullopt, std::nullopt}});
    }

    // Runs the rule with the player behind a transport that closes it at the first `request`.
    SyncResult run_closing_at(std::uint8_t request)
    {
        return run_acting_at(request, [slot = state.device] { return close_slot(slot); });
    }
    // Runs the rule with the player behind a transport that starts `action` at the first `request`.
    SyncResult run_acting_at(std::uint8_t request, Action action)
    {
        asio::io_context io;
        auto act = [request, action = std::move(action), executor = io.get_executor(),
                    fired = false](core::ControlSetup const& setup) mutable {
            if (fired || setup.request != request) return;
            fired = true;
            asio::co_spawn(executor, action(), asio::detached);
        };
        auto transport = std::make_unique<test::HookedLink>(player, std::move(act));
        asio::co_spawn(io, open_slot(state.device, std::move(transport)), asio::detached);
        io.run();
        io.restart();
        auto result = asio::co_spawn(io, run_sync_body(state, kRuleId), asio::use_future);
        io.run();
        return result.get();
    }

    std::optional<std::uint64_t> last_sync_at() { return load_rules().at(0).last_sync_at; }
    // A song whose file is in the folder: over a folder with no song at all a run deletes nothing.
    void keep_one_song()
    {
        player->seed(0, test::song(6, 6, "kept"));
        music.write("kept.mp3", test::bytes_of(1000));
    }

    test::DataHome home;
    test::TempDir music;
    std::shared_ptr<sim::Player> player = std::make_shared<sim::Player>();
    core::ScopedPauseHook no_waits{[](std::chrono::milliseconds) {}};
    DeviceState state;
};

// The run holds the player across its deletes: a close asked for meanwhile lands after them, and
// a later upload finds no player.
TEST_F(SyncRunClosed, ACloseDuringTheDeletesLandsAfterThem)
{
    music.write("a.mp3", test::bytes_of(3000));
    music.write("b.mp3", test::bytes_of(3000));
    constexpr std::uint8_t kDelete = 0x78;
    auto const result = run_closing_at(kDelete);
    EXPECT_EQ(result.deleted.size(), 4u);
    EXPECT_THAT(result.errors, IsEmpty());
    EXPECT_EQ(result.not_tried.size(), 1u) << "the upload after the close";
    EXPECT_EQ(result.added.size() + result.not_tried.size(), 2u);
    EXPECT_EQ(player->files(0).size(), 1u) << "no song but the one uploaded before the close";
}

TEST_F(SyncRunClosed, DuringTheUploadsTheRemainingUploadsAreNotTried)
{
    player->clear_faults();
    for (char const* name : {"gone1.mp3", "gone2.mp3", "gone3.mp3", "gone4.mp3"})
        music.write(name, {});
    for (char const* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        music.write(name, test::bytes_of(3000));
    constexpr std::uint8_t kWrite = 0x6C;
    auto const result = run_closing_at(kWrite);
    EXPECT_THAT(result.added, Not(IsEmpty()));
    EXPECT_THAT(result.not_tried, Not(IsEmpty()));
    EXPECT_EQ(result.added.size() + result.not_tried.size(), 4u);
    EXPECT_THAT(result.errors, IsEmpty());
    EXPECT_EQ(player->files(0).size(), 4u + result.added.size());
    EXPECT_FALSE(last_sync_at().has_value()) << "a run cut short is no sync";
}

// The player gives a new song the number of one the run deleted; an entry another command adds
// for it meanwhile is not one the run may take out.
TEST_F(SyncRunClosed, AnEntryAddedBetweenItemsForANumberTheRunFreedStays)
{
    auto modes = player->modes();
    modes.numbers = sim::NumberAllocation::ReuseLowest;
    player->set_modes(modes);
    player->seed(0, test::playlist(5, 9, "Mine", {{0x4003, {}}}));
    for (char const* name : {"gone3.mp3", "gone4.mp3"})
        music.write(name, {});
    constexpr std::uint8_t kDelete = 0x78;
    auto const result =
        run_acting_at(kDelete, [slot = state.device.get()] { return add_new_song(*slot, 9); });
    EXPECT_THAT(result.deleted, ::testing::UnorderedElementsAre("gone1.mp3", "gone2.mp3"));
    EXPECT_THAT(result.errors, IsEmpty());
    auto const fresh = player->find(0, 1);
    ASSERT_TRUE(fresh) << "the new song took the deleted song's number";
    EXPECT_EQ(core::parse_rio_file(fresh->record).title, "fresh");
    EXPECT_THAT(core::parse_fidl(player->find(0, 9)->content),
                ::testing::ElementsAre(core::PlaylistEntry{0x4003, {}}, core::PlaylistEntry{0x4001, {}}));
}

// Another command's song, stored while the run deletes, takes a number the run freed: no entry of
// the deleted songs may show it.
TEST_F(SyncRunClosed, ASongStoredUnderAFreedNumberInheritsNoEntry)
{
    auto modes = player->modes();
    modes.numbers = sim::NumberAllocation::ReuseLowest;
    player->set_modes(modes);
    player->seed(0, test::playlist(5, 9, "Mine", {{0x4001, {}}, {0x4002, {}}, {0x4003, {}}, {0x4004, {}}}));
    keep_one_song();
    constexpr std::uint8_t kDelete = 0x78;
    auto const result = run_acting_at(kDelete, [slot = state.device.get()] { return store_song(*slot); });
    EXPECT_EQ(result.deleted.size(), 4u);
    ASSERT_EQ(player->files(0).size(), 3u) << "the playlist, the kept song and the new song";
    EXPECT_THAT(core::parse_fidl(player->find(0, 9)->content), IsEmpty());
}

// Between the run's listing and its deletes another command deletes a song the run planned to
// delete and stores another under its number (here at once, as the run asks for the unit's room):
// the run leaves that song alone and says so.
TEST_F(SyncRunClosed, ItDeletesOnlyTheSongsItPlanned)
{
    keep_one_song();
    constexpr std::uint8_t kStorage = 0x68;
    auto const result = run_acting_at(kStorage, [this] {
        player->seed(0, test::song(1, 1, "fresh"));
        return nothing();
    });
    EXPECT_THAT(result.deleted, ::testing::UnorderedElementsAre("gone2.mp3", "gone3.mp3", "gone4.mp3"));
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_THAT(result.errors[0], StartsWith("删除 gone1.mp3 失败: 播放器上的这首歌曲已变更"));
    auto const fresh = player->find(0, 1);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(core::parse_rio_file(fresh->record).title, "fresh");
}

// Another command deletes the run's new song as soon as it may: by then the playlist names the song,
// and the entry goes with it; none is left for the freed number, which the next song would inherit.
// The songs the unit already held are appended after.
TEST_F(SyncRunClosed, TheNewSongIsInItsPlaylistBeforeAnotherCommandCanTouchIt)
{
    player->seed(0, test::playlist(5, 9, "Road"));
    save_rules({{kRuleId, music.path.string(), 0, 9u, std::nullopt}});
    for (char const* name : {"gone1.mp3", "gone2.mp3", "gone3.mp3", "gone4.mp3"})
        music.write(name, {});
    music.write("a.mp3", test::bytes_of(3000));
    // the upload's write request, under its hold: the delete waits for the hold's end
    auto const result =
        run_acting_at(core::kOpRioWrite, [slot = state.device.get()] { return free_newest_song(*slot); });
    EXPECT_THAT(result.added, ::testing::ElementsAre("a.mp3"));
    EXPECT_THAT(result.errors, IsEmpty());
    EXPECT_EQ(player->files(0).size(), 5u) << "the four songs kept and the playlist";
    // the four songs of the folder, each once; none for the number the new song had
    EXPECT_THAT(
        core::parse_fidl(player->find(0, 9)->content),
        ::testing::UnorderedElementsAre(core::PlaylistEntry{0x4001, {}}, core::PlaylistEntry{0x4002, {}},
                                        core::PlaylistEntry{0x4003, {}}, core::PlaylistEntry{0x4004, {}}));
}

// Another command (the share, a second window) stores a song under a file's name between the run's
// listing and that file's upload: the run skips the file, as its next run would, instead of putting
// a second song of that name on the unit.
TEST_F(SyncRunClosed, ASongStoredUnderAFilesNameMeanwhileIsSkippedNotStoredTwice)
{
    for (char const* name : {"gone1.mp3", "gone2.mp3", "gone3.mp3"})
        music.write(name, {});
    music.write("a.mp3", test::bytes_of(3000));
    music.write("b.mp3", test::bytes_of(2000));
    // a record read of the run's listing: the other command asks for the player then and takes it
    // when the run's delete of gone4 lets go of it, before the uploads
    auto const result =
        run_acting_at(core::kRioFileI, [slot = state.device.get()] { return store_song(*slot, "a.mp3"); });
    EXPECT_THAT(result.deleted, ::testing::ElementsAre("gone4.mp3"));
    EXPECT_THAT(result.added, ::testing::ElementsAre("b.mp3"));
    EXPECT_THAT(result.skipped,
                ::testing::UnorderedElementsAre("gone1.mp3", "gone2.mp3", "gone3.mp3", "a.mp3"));
    EXPECT_THAT(result.errors, IsEmpty());
    std::vector<std::string> titles_of_a;
    for (auto const& file : player->files(0)) {
        auto const record = core::parse_rio_file(file.record);
        if (device_song_name(record.name) == "a.mp3") titles_of_a.push_back(record.title);
    }
    EXPECT_THAT(titles_of_a, ::testing::ElementsAre("fresh")) << "one song of that name: the other command's";
}

}   // namespace
}   // namespace sablo::commands
