// Every path that writes a playlist entry for a song: the entry must read back, by the listing's
// rule, as that very song, or not be written at all.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "player_fixture.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/api/rename.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/test/run.hpp"

namespace sablo::test::rewrite {
namespace {

using core::PlaylistEntry;
using ::testing::HasSubstr;

enum class Writer { Append, Rename, BatchRename };

std::string_view name_of(Writer writer)
{
    switch (writer) {
        case Writer::Append:
            return "append";
        case Writer::Rename:
            return "rename";
        case Writer::BatchRename:
            return "batch rename";
    }
    return "?";
}

constexpr std::uint32_t kRenamed = 1;            // the song a rename starts from
constexpr std::string_view kOldTitle = "旧歌";   // a title every writer changes
constexpr std::uint32_t kPlaylistNo = 900;       // a number no song of the table takes
constexpr std::uint32_t kLastInternal = 0xFFFFFF - core::kRioNumInternalOffset;

// The player for one case: the song (or, for a rename, its old copy under kRenamed with an entry
// naming it), and on both units every other song the entry's number could be read as.
struct Arranged {
    sim::Player player{sim::kDefaultTotal, sim::kDefaultTotal};
    std::unique_ptr<core::Transport> transport = sim::make_transport(player);
    std::vector<std::uint8_t> playlist_before;
};

void arrange(Arranged& a, Writer writer, core::SongRef song, core::MemUnit playlist_unit)
{
    std::array<std::uint16_t, 2> slots{1, 1};
    auto const seed = [&](core::MemUnit unit, sim::SeedFile file) {
        file.slot = slots[unit]++;
        a.player.seed(unit, file);
    };
    auto const n = song.file_no;
    std::vector<std::uint32_t> decoys{n, n + core::kRioNumInternalOffset};
    if (n > core::kRioNumInternalOffset) decoys.push_back(n - core::kRioNumInternalOffset);
    for (core::MemUnit const unit : {core::kInternalMemory, kSdCard})
        for (auto const decoy : decoys)
            if (!(core::SongRef{decoy, unit} == song)) seed(unit, rewrite::song(0, decoy, "Decoy"));
    std::vector<PlaylistEntry> entries;
    if (writer == Writer::Append) {
        seed(song.mem_unit, rewrite::song(0, n, "Song"));
    } else {
        seed(song.mem_unit, rewrite::song(0, kRenamed, std::string(kOldTitle)));
        // flags of the playlist's own unit, as another writer may leave them: still this song
        entries.push_back({core::rio_num_of(kRenamed, song.mem_unit), kSameUnit});
        auto modes = a.player.modes();
        modes.overwrite_ignores_title[song.mem_unit] = true;
        modes.numbers = sim::NumberAllocation::Scripted;
        modes.scripted_numbers = {n};
        a.player.set_modes(modes);
    }
    seed(playlist_unit, playlist(0, kPlaylistNo, entries));
    a.playlist_before = a.player.find(playlist_unit, kPlaylistNo)->content;
}

// The write, and the error text that stopped it.
std::optional<std::string> write(Arranged& a, Writer writer, core::SongRef song, core::MemUnit playlist_unit)
{
    auto& transport = *a.transport;
    try {
        switch (writer) {
            case Writer::Append:
                run(core::add_to_playlist(transport, song.file_no, song.mem_unit, kPlaylistNo, playlist_unit,
                                          fixed_clock(kNow)));
                break;
            case Writer::Rename:
                run(core::rename_song_title(transport, song.mem_unit, kRenamed, "New title",
                                            fixed_clock(kNow)));
                break;
            case Writer::BatchRename: {
                auto const outcomes =
                    run(core::batch_to_slug(transport, {{kRenamed, song.mem_unit, std::string(kOldTitle)}}));
                if (!outcomes.at(0).success) return outcomes.at(0).error;
                break;
            }
        }
    } catch (core::SabloError const& e) {
        return e.what();
    }
    return std::nullopt;
}

// The song's entry lists that song; or the write was refused, the playlist is as it was and a
// rename's old song stays while the copy it made is gone.
void check(Writer writer, core::SongRef song, core::MemUnit playlist_unit)
{
    SCOPED_TRACE(fmt::format("{}: song {} on unit {}, playlist on unit {}", name_of(writer), song.file_no,
                             song.mem_unit, playlist_unit));
    bool const nameable = song.mem_unit == kSdCard ? song.file_no < 16384 : song.file_no <= kLastInternal;
    Arranged a;
    arrange(a, writer, song, playlist_unit);

    auto const failure = write(a, writer, song, playlist_unit);

    auto const listed = run(core::list_playlist_songs(*a.transport, kPlaylistNo, playlist_unit));
    if (nameable) {
        ASSERT_FALSE(failure) << *failure;
        ASSERT_EQ(listed.size(), 1U);
        EXPECT_EQ(listed[0].song.file_no, song.file_no);
        EXPECT_EQ(listed[0].mem_unit, song.mem_unit);
        return;
    }
    ASSERT_TRUE(failure);
    EXPECT_THAT(*failure, HasSubstr("无法加入歌单"));
    EXPECT_EQ(a.player.find(playlist_unit, kPlaylistNo)->content, a.playlist_before);
    if (writer == Writer::Append) return;
    EXPECT_THAT(*failure, HasSubstr("已删除新副本"));
    EXPECT_EQ(record_of(*a.player.find(song.mem_unit, kRenamed)).title, kOldTitle);
    EXPECT_FALSE(a.player.find(song.mem_unit, song.file_no));
}

TEST(PlaylistEntries, EveryEntryWrittenReadsBackAsTheSongItWasWrittenFor)
{
    core::ScopedPauseHook const no_waiting{[](std::chrono::milliseconds) {}};
    for (auto const writer : {Writer::Append, Writer::Rename, Writer::BatchRename})
        for (core::MemUnit const song_unit : {core::kInternalMemory, kSdCard})
            for (core::MemUnit const playlist_unit : {core::kInternalMemory, kSdCard})
                for (std::uint32_t const n : {5U, 16383U, 16384U, 16390U, kLastInternal, kLastInternal + 1})
                    check(writer, {n, song_unit}, playlist_unit);
}

}   // namespace
}   // namespace sablo::test::rewrite
