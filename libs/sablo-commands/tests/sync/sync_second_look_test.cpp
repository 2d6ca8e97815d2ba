#include <algorithm>
#include <functional>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/commands/sync/run_sync.hpp"
#include "sablo/commands/sync/sync_error.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The folder holds keep.mp3 and, in its last subfolder, Album/t0-t4.mp3; the unit holds them all
// and gone.mp3, each named in "Road trip". A hook in the lister changes the folder between the
// run's two looks at it, in a sorted walk so that "first" and "last" subfolder hold.
class SyncSecondLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<core::PlaylistEntry> entries;
        for (std::uint16_t n = 1; n <= 7; ++n) {
            auto const title = n == 1 ? std::string("keep") : n == 7 ? "gone" : fmt::format("t{}", n - 2);
            c.player->seed(0, test::song(n, n, title));
            entries.push_back({0x4000u + n, {}});
        }
        c.player->seed(0, test::playlist(8, 8, "Road trip", entries));
        c.open();
        local("keep.mp3");
        for (int n = 0; n < 3; ++n)
            fs::create_directories(music.path / fmt::format("d{}", n));
        for (int n = 0; n < 5; ++n)
            local(fmt::format("d2/Album/t{}.mp3", n));
        EXPECT_EQ(c.ok_text("add_sync_rule",
                            fmt::format(R"({{"localPath": {}, "memUnit": 0, "playlistFileNo": null}})",
                                        nlohmann::ordered_json(music.path.string()).dump())),
                  "null");
        rule_id = c.ok("list_sync_rules").back()["id"].get<std::string>();
    }

    void local(std::string const& name) { music.write(name, test::bytes_of(3000)); }

    // Lists the folder in name order, then hands `hook` the look (1 or 2) and the listing, which
    // it may change, or change the folder after.
    using Hook = std::function<void(int look, fs::path const& folder, FolderListing& listing)>;
    FolderLister lister(Hook hook)
    {
        return [root = music.path, hook = std::move(hook), look = 0](fs::path const& folder) mutable {
            if (folder == root) ++look;
            auto listing = list_folder(folder);
            std::sort(listing.entries.begin(), listing.entries.end(),
                      [](auto const& a, auto const& b) { return a.name < b.name; });
            hook(look, folder, listing);
            return listing;
        };
    }

    std::vector<std::string> names_on_unit()
    {
        std::vector<std::string> names;
        for (auto const& song : c.ok("list_songs", R"({"memUnit": 0})"))
            names.push_back(song["name"].get<std::string>());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<core::PlaylistEntry> road_trip() { return core::parse_fidl(c.player->find(0, 8)->content); }

    test::DataHome home;
    test::PlayerCommands c;
    test::TempDir music;
    std::string rule_id;
};

// The user tidies the album into the top folder while the scan is in d0: the top folder was read
// before the move and d2 after it, so the first look saw none of the album. A file that first
// appears in the second look waits for the next run.
TEST_F(SyncSecondLook, AFolderMovedDuringTheScanKeepsItsSongsAndTheirEntries)
{
    auto const move_album = [this](int look, fs::path const& folder, FolderListing&) {
        if (look != 1 || folder != music.path / "d0") return;
        fs::rename(music.path / "d2/Album", music.path / "Album");
        local("fresh.mp3");
    };
    auto const result = test::run(run_sync_body(c.context.state, rule_id, lister(move_album)));

    EXPECT_THAT(result.deleted, ElementsAre("gone.mp3")) << "a file neither look found still goes";
    EXPECT_THAT(result.added, IsEmpty());
    EXPECT_THAT(result.skipped,
                UnorderedElementsAre("keep.mp3", "t0.mp3", "t1.mp3", "t2.mp3", "t3.mp3", "t4.mp3"));
    EXPECT_THAT(result.errors, IsEmpty());
    EXPECT_THAT(names_on_unit(), ElementsAre("D:\\keep.mp3", "D:\\t0.mp3", "D:\\t1.mp3", "D:\\t2.mp3",
                                             "D:\\t3.mp3", "D:\\t4.mp3"));
    EXPECT_THAT(road_trip(), ElementsAre(core::PlaylistEntry{0x4001, {}}, core::PlaylistEntry{0x4002, {}},
                                         core::PlaylistEntry{0x4003, {}}, core::PlaylistEntry{0x4004, {}},
                                         core::PlaylistEntry{0x4005, {}}, core::PlaylistEntry{0x4006, {}}));

    auto const again = test::run(run_sync_body(c.context.state, rule_id));
    EXPECT_THAT(again.deleted, IsEmpty());
    EXPECT_THAT(again.added, ElementsAre("fresh.mp3"));
    EXPECT_EQ(again.skipped.size(), 6u);
}

// A second look that cannot vouch for the folder lets no song go, not even one whose file is
// plainly gone.
TEST_F(SyncSecondLook, ASecondLookThatCannotVouchForTheFolderDeletesNothing)
{
    auto const away = fs::path(music.path.native() + "-away");
    struct Case {
        char const* what;
        Hook hook;
        std::vector<std::string> errors;
        std::string run_error;
    };
    std::vector<Case> const cases{
        {"a subfolder the second look cannot read",
         [](int look, fs::path const& folder, FolderListing& listing) {
             if (look == 2 && folder.filename() == "d1") listing = {{}, "d1: Permission denied"};
         },
         {"同步目录不完整，未删除任何歌曲: d1: Permission denied"},
         ""},
        {"a folder gone by the second look",
         [this, away](int look, fs::path const& folder, FolderListing&) {
             if (look == 1 && folder.filename() == "Album") fs::rename(music.path, away);
         },
         {},
         "同步目录不存在: " + music.path.string()},
    };
    for (auto const& one : cases) {
        SCOPED_TRACE(one.what);
        std::string error;
        try {
            auto const result = test::run(run_sync_body(c.context.state, rule_id, lister(one.hook)));
            EXPECT_THAT(result.deleted, IsEmpty());
            EXPECT_THAT(result.errors, one.errors);
        } catch (SyncError const& e) {
            error = e.what();
        }
        EXPECT_EQ(error, one.run_error);
        if (fs::exists(away)) fs::rename(away, music.path);
        EXPECT_EQ(names_on_unit().size(), 7u);
        EXPECT_EQ(road_trip().size(), 7u);
    }
}

}   // namespace
}   // namespace sablo::commands
