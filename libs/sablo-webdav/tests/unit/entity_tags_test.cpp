#include <gmock/gmock.h>

#include <functional>
#include <regex>

#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/api/playlist_add.hpp"
#include "sablo/core/api/rename.hpp"
#include "share_fixture.hpp"

// What a listing says of a song's version: its tag and date follow the record a URL reaches, so a
// client that mirrors the share fetches a song that changed under a name it already holds.
namespace sablo::webdav {
namespace {

struct Stamp {
    std::string etag;
    std::string last_modified;
    friend bool operator==(Stamp const&, Stamp const&) = default;
    friend void PrintTo(Stamp const& stamp, std::ostream* out)
    {
        *out << stamp.etag << " " << stamp.last_modified;
    }
};

// The tag and date a multistatus answer gives the entry of `href`.
Stamp stamp_of(std::string const& xml, std::string const& href)
{
    static std::regex const entry(
        "<D:href>([^<]*)</D:href>(?:(?!</D:response>)[\\s\\S])*?<D:getlastmodified>([^<]*)<"
        "(?:(?!</D:response>)[\\s\\S])*?<D:getetag>([^<]*)<");
    for (std::sregex_iterator it(xml.begin(), xml.end(), entry), end; it != end; ++it)
        if (normalize_url((*it)[1].str()) == href) return {(*it)[3].str(), (*it)[2].str()};
    ADD_FAILURE() << href << " not in " << xml;
    return {};
}

sim::SeedFile dated(sim::SeedFile file, std::uint32_t mod_date)
{
    file.mod_date = mod_date;
    return file;
}

// A newcomer dated later, and one stored within the second the song before it was: number, size
// and length match both times, and the second matches in date too.
TEST(EntityTags, ASongStoredUnderAFreedNumberIsAnotherVersionOfItsUrl)
{
    for (std::uint32_t const newcomer_date : {1'600'000'100U, 1'600'000'000U}) {
        SCOPED_TRACE(newcomer_date);
        test::Share share;
        share.tell_changes();
        share.player->seed(0, dated(sim::song(1, 5, "x", 3000), 1'600'000'000));
        share.player->seed(0, dated(sim::song(2, 6, "y", 10), 1'500'000'000));
        share.player->seed(0, sim::playlist(3, 7, "P", {test::internal_entry(5)}));
        share.open();
        // each place a URL reaches the song: its unit, the all-songs folder, a playlist, its own entry
        std::vector<std::pair<std::string, std::string>> const places = {
            {"/歌曲/内置存储/", "/歌曲/内置存储/x.mp3"},
            {"/歌曲/_全部歌曲/", "/歌曲/_全部歌曲/x.mp3"},
            {"/歌单/P/", "/歌单/P/x.mp3"}};
        auto const read = [&] {
            std::vector<Stamp> out;
            out.reserve(places.size() + 2);
            for (auto const& [folder, href] : places)
                out.push_back(stamp_of(share.request("PROPFIND", folder).body, href));
            out.push_back(stamp_of(share.request("PROPFIND", "/歌曲/内置存储/x.mp3", "0").body,
                                   "/歌曲/内置存储/x.mp3"));
            out.push_back(stamp_of(share.request("PROPFIND", "/歌单/P/x.mp3", "0").body, "/歌单/P/x.mp3"));
            return out;
        };
        auto const before = read();
        auto const kept = stamp_of(share.request("PROPFIND", "/歌曲/内置存储/").body, "/歌曲/内置存储/y.mp3");
        for (auto const& stamp : before)
            EXPECT_EQ(stamp.last_modified, format_http_date(1'600'000'000));

        {
            auto lock = test::hold(*share.device);
            test::run(core::delete_file(lock.transport(), 0, 5));
        }
        auto newcomer = dated(sim::song(1, 5, "x", 3000), newcomer_date);
        newcomer.content.assign(3000, 'n');
        share.player->seed(0, newcomer);
        share.now += std::chrono::seconds(11);

        auto const after = read();
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NE(after[i].etag, before[i].etag);
            EXPECT_EQ(after[i].last_modified, format_http_date(newcomer_date));
        }
        EXPECT_EQ(stamp_of(share.request("PROPFIND", "/歌曲/内置存储/").body, "/歌曲/内置存储/y.mp3"), kept);
        EXPECT_EQ(kept.last_modified, format_http_date(1'500'000'000));
    }
}

// A song nobody changed keeps its tag whatever happens to others around it, also in a share started
// afresh after the application deleted and stored songs: a client's stored tag still matches it.
TEST(EntityTags, AnUnchangedSongKeepsItsTag)
{
    struct Case {
        std::string name;
        bool fresh_share;   // the share starts afresh (a new process) before it lists again
    };
    for (auto const& c : std::vector<Case>{{"the same share", false}, {"a share started afresh", true}}) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.player->seed(0, dated(sim::song(1, 5, "x", 3000), 1'600'000'000));
        share.player->seed(0, sim::song(2, 6, "y", 10));
        share.player->seed(0, sim::song(3, 7, "w", 10));
        share.open();
        auto const first =
            stamp_of(share.request("PROPFIND", "/歌曲/内置存储/").body, "/歌曲/内置存储/x.mp3");
        if (c.fresh_share) {
            share.cache = std::make_shared<ListingCache>();
            share.cache->set_clock([&share] { return share.now; });
            share.tell_changes();
        }
        {
            auto lock = test::hold(*share.device);
            test::run(core::delete_file(lock.transport(), 0, 6));
        }
        ASSERT_EQ(share.request("PUT", "/歌曲/内置存储/z.mp3", "1", std::string(50, 'z')).status, 201);
        ASSERT_EQ(share.request("DELETE", "/歌曲/内置存储/w.mp3").status, 204);
        share.now += std::chrono::seconds(11);

        EXPECT_EQ(stamp_of(share.request("PROPFIND", "/歌曲/内置存储/").body, "/歌曲/内置存储/x.mp3"), first);
        EXPECT_EQ(share.request_with("GET", "/歌曲/内置存储/x.mp3", {.if_match = first.etag}).status, 200);
    }
}

// A folder's tag and date change when its members do, by the share, the application or another
// writer, and only then; its parent's listing gives it the tag and date its own answer gives, asked
// before or after it, a folder never listed included.
TEST(EntityTags, AFolderTagAndDateFollowItsMembers)
{
    test::Share share;
    share.seed_library();
    share.open();
    struct Folder {
        std::string path;
        std::string parent;
    };
    std::vector<Folder> const folders = {{"/歌曲/内置存储/", "/歌曲/"},
                                         {"/歌曲/SD卡/", "/歌曲/"},
                                         {"/歌曲/_全部歌曲/", "/歌曲/"},
                                         {"/歌单/旅行/", "/歌单/"},
                                         {"/歌单/", "/"}};
    // `told`: the share made the change or was told of it, so its parent knows before the folder
    // is read again
    auto const read = [&](bool told) {
        std::vector<Stamp> out;
        for (auto const& folder : folders) {
            auto const shown = stamp_of(share.request("PROPFIND", folder.parent).body, folder.path);
            auto const own = stamp_of(share.request("PROPFIND", folder.path, "0").body, folder.path);
            if (told) {
                EXPECT_EQ(shown, own) << folder.path;
            }
            EXPECT_EQ(stamp_of(share.request("PROPFIND", folder.parent).body, folder.path), own)
                << folder.path;
            out.push_back(own);
        }
        return out;
    };
    auto const application = [&](std::function<void(core::Transport&)> const& change) {
        auto lock = test::hold(*share.device);
        change(lock.transport());
    };
    struct Step {
        std::string what;
        std::function<void()> change;
        std::vector<bool> changed;   // per folder above
        bool told = true;
    };
    std::vector<Step> const steps = {
        {"nothing", [&] { share.now += std::chrono::seconds(11); }, {false, false, false, false, false}},
        {"a PUT into the unit",
         [&] {
             ASSERT_EQ(share.request("PUT", "/歌曲/内置存储/c.mp3", "1", std::string(50, 'c')).status, 201);
         },
         {true, false, true, false, false}},
        {"a playlist's member deleted",
         [&] { ASSERT_EQ(share.request("DELETE", "/歌单/旅行/a.mp3").status, 204); },
         {false, false, false, true, false}},
        {"another writer's song",
         [&] {
             share.player->seed(1, sim::song(2, 9, "d", 70));
             share.now += std::chrono::seconds(11);
         },
         {false, true, true, false, false},
         false},
        {"a song deleted",
         [&] { ASSERT_EQ(share.request("DELETE", "/歌曲/内置存储/c.mp3").status, 204); },
         {true, false, true, false, false}},
        {"the application deletes a song",
         [&] { application([](core::Transport& link) { test::run(core::delete_file(link, 1, 5)); }); },
         {false, true, true, false, false}},
        {"the application retitles a song in place",
         [&] {
             application([](core::Transport& link) {
                 test::run(core::rename_song_title(link, 0, 2, "R&B 2", [] {
                     return std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
                 }));
             });
         },
         {true, false, true, false, false}},
        {"a playlist made",
         [&] { ASSERT_EQ(share.request("MKCOL", "/歌单/新").status, 201); },
         {false, false, false, false, true}},
    };
    auto before = read(true);
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        auto const after = read(step.told);
        for (std::size_t i = 0; i < folders.size(); ++i) {
            SCOPED_TRACE(folders[i].path);
            EXPECT_EQ(after[i].etag != before[i].etag, step.changed[i]);
            EXPECT_EQ(after[i].last_modified != before[i].last_modified, step.changed[i]);
        }
        before = after;
    }
}

// A playlist shown only in its parent's listing (its members never listed) still has its tag and
// date move when the application changes its entries: a client holding the tag from /歌单/ must
// not read the folder as unchanged.
TEST(EntityTags, APlaylistNeverListedMovesWhenTheApplicationChangesItsEntries)
{
    struct Case {
        std::string what;
        std::function<void(core::Transport&)> change;
    };
    std::vector<Case> const cases = {
        {"a song it holds deleted",
         [](core::Transport& link) {
             std::vector<core::SongToFree> const songs = {{.song = {1, 0}}};
             test::run(core::free_songs(link, songs));
         }},
        {"a song added to it",
         [](core::Transport& link) {
             std::vector<core::SongToAdd> const songs = {{.song = {2, 0}}};
             test::run(core::add_songs_to_playlist(link, songs, {3, 0}, std::nullopt));
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::Share share;
        share.player->seed(0, sim::song(1, 1, "a", 100));
        share.player->seed(0, sim::song(2, 2, "b", 40));
        share.player->seed(0, sim::playlist(3, 3, "P", {test::internal_entry(1), test::internal_entry(1)}));
        share.open();
        auto const before = stamp_of(share.request("PROPFIND", "/歌单/").body, "/歌单/P/");
        share.now += std::chrono::seconds(11);
        {
            auto lock = test::hold(*share.device);
            c.change(lock.transport());
        }
        share.now += std::chrono::seconds(11);
        auto const own = stamp_of(share.request("PROPFIND", "/歌单/P/", "0").body, "/歌单/P/");
        EXPECT_NE(own.etag, before.etag);
        EXPECT_NE(own.last_modified, before.last_modified);
        EXPECT_EQ(stamp_of(share.request("PROPFIND", "/歌单/").body, "/歌单/P/"), own);
    }
}

// The seconds a folder's tag carries (its date).
std::uint64_t tag_seconds(Stamp const& stamp)
{
    auto const at = stamp.etag.rfind("-t");
    return at == std::string::npos ? 0 : std::stoull(stamp.etag.substr(at + 2));
}

std::uint64_t wall_now()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// One change moves a folder's date once: a second past the date it had, or the clock's time, never
// further, so a folder's date does not run ahead of the server's clock by one second per hook that
// heard of the same delete.
TEST(EntityTags, OneDeleteMovesAFoldersDateOnce)
{
    test::Share share;
    share.player->seed(0, sim::song(1, 1, "a", 100));
    share.player->seed(0, sim::song(2, 2, "b", 40));
    share.player->seed(0, sim::playlist(3, 3, "P", {test::internal_entry(1)}));
    share.open();
    std::vector<std::string> const folders = {"/歌曲/内置存储/", "/歌曲/_全部歌曲/", "/歌单/P/"};
    std::vector<std::uint64_t> before;
    before.reserve(folders.size());
    for (auto const& folder : folders)
        before.push_back(tag_seconds(stamp_of(share.request("PROPFIND", folder, "0").body, folder)));
    ASSERT_EQ(share.request("DELETE", "/歌曲/内置存储/a.mp3").status, 204);
    auto const now = wall_now();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(folders[i]);
        auto const after = tag_seconds(stamp_of(share.request("PROPFIND", folders[i], "0").body, folders[i]));
        EXPECT_GT(after, before[i]);
        EXPECT_LE(after, std::max(before[i] + 1, now));
    }
}

}   // namespace
}   // namespace sablo::webdav
