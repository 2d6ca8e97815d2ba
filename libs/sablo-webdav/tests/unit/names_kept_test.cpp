#include <gmock/gmock.h>

#include <fmt/format.h>

#include <functional>

#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/rename.hpp"
#include "sablo/test/leaving_player.hpp"
#include "share_fixture.hpp"

// What the share remembers of the names its listings gave: it lasts with the player, across a
// reconnect, and a name reaches the song it was listed for or nothing, whoever changes the player
// meanwhile.
namespace sablo::webdav {
namespace {

// Another writer's delete through the player in the slot, as a command's would be.
void delete_elsewhere(test::Share& share, core::MemUnit mem_unit, std::uint32_t file_no)
{
    auto lock = test::hold(*share.device);
    test::run(core::delete_file(lock.transport(), mem_unit, file_no));
}

// However many folders a client lists between a DELETE and its retry, the retry finds nothing:
// the song that lost the clash keeps its own name.
TEST(NamesKept, ARetriedDeleteFindsNothingHoweverManyFoldersWereListedSince)
{
    test::Share share;
    share.player->seed(0, sim::song(1, 5, "a", 1000));
    share.player->seed(0, sim::song(2, 12, "a", 2000));
    for (std::uint16_t i = 0; i < 70; ++i)
        share.player->seed(0,
                           sim::playlist(static_cast<std::uint16_t>(3 + i), 100U + i, fmt::format("P{}", i)));
    share.open();
    ASSERT_EQ(
        test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
        (std::vector<std::string>{"/歌曲/内置存储/", "/歌曲/内置存储/a.mp3", "/歌曲/内置存储/a (12).mp3"}));
    ASSERT_EQ(share.request("DELETE", "/歌曲/内置存储/a.mp3").status, 204);
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(share.request("PROPFIND", fmt::format("/歌单/P{}/", i)).status, 207);

    EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/a.mp3").status, 404);
    EXPECT_THAT(share.numbers(0), ::testing::Contains(12U));
    EXPECT_EQ(share.request("GET", "/歌曲/内置存储/a (12).mp3").body, share.content_of(0, 12));
}

// A reconnect of the same player, in each of its forms, keeps every name the share listed: a name
// reaches the song it was listed for, not the namesake of the lowest number, and a DELETE sent
// again finds nothing.
TEST(NamesKept, TheSamePlayerKeepsItsNamesAcrossAReconnect)
{
    struct Case {
        std::string name;
        std::string serial;
        std::function<void(test::Share&, std::string const&)> reconnect;
    };
    auto const close_and_open = [](test::Share& share, std::string const& serial) {
        share.close();
        share.open(serial);
    };
    for (auto const &c : std::vector<Case>{
             {"closed and opened", "", close_and_open},
             {"closed and opened, giving its serial number", "0001", close_and_open},
             {"opened while open", "",
              [](test::Share&share, std::string const&serial) { share.open(serial); }},
             {"lost and plugged in again", "",
              [](test::Share&share, std::string const&serial) {
                  std::size_t calls_after = 0;
                  {
                      auto lock = test::hold(*share.device);
                      lock.replace(std::make_unique<test::LeavingPlayer>(share.player, core::kRioFileI, 0,
                                                                         calls_after));
                  }
                  ASSERT_EQ(share.request("GET", "/歌曲/内置存储/b.mp3").status, 503);
                  share.open(serial);
              }},
         }) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.player->seed(0, sim::song(1, 1, "a", 1000));
        share.player->seed(0, sim::song(2, 3, "a", 3000));
        share.open(c.serial);
        ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
        delete_elsewhere(share, 0, 1);
        share.player->seed(0, sim::song(1, 4, "a", 4000));
        share.cache->clear();   // as every writer's change drops the listings
        ASSERT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
                  (std::vector<std::string>{"/歌曲/内置存储/", "/歌曲/内置存储/a.mp3",
                                            "/歌曲/内置存储/a (3).mp3"}));
        c.reconnect(share, c.serial);

        EXPECT_EQ(share.request("GET", "/歌曲/内置存储/a.mp3").body, share.content_of(0, 4));
        ASSERT_EQ(share.request("DELETE", "/歌曲/内置存储/a.mp3").status, 204);
        EXPECT_EQ(share.numbers(0), std::vector<std::uint32_t>{3});
        c.reconnect(share, c.serial);
        EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/a.mp3").status, 404);
        EXPECT_EQ(share.numbers(0), std::vector<std::uint32_t>{3});
        EXPECT_EQ(share.request("GET", "/歌曲/内置存储/a (3).mp3").body, share.content_of(0, 3));
    }
}

// While the player was away another host stored another song under a listed name's number, or
// another player took its place: the names listed on the first reach nothing until their folder
// is listed again. A player that gives another serial number starts with no names at all.
TEST(NamesKept, ANameListedBeforeAPlayerWasAwayReachesNoOtherSong)
{
    struct Case {
        std::string name;
        std::string first_serial;
        std::string next_serial;
        int status;
        std::size_t next_size = 700;
    };
    for (auto const& c : std::vector<Case>{{"the same player, changed while away", "0001", "0001", 404},
                                           {"the same player, a namesake of the same size and length stored "
                                            "while away",
                                            "0001", "0001", 404, 100},
                                           {"another player that gives no serial number", "", "", 404},
                                           {"another player by its serial number", "0001", "0002", 200}}) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.player->seed(0, sim::song(1, 1, "x", 100));
        share.open(c.first_serial);
        ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
        share.close();
        auto next = std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
        auto namesake = sim::song(1, 1, "x", c.next_size);
        namesake.content.assign(c.next_size, 'n');
        namesake.mod_date = 1'765'000'000;
        next->seed(0, namesake);
        share.player = next;
        share.open(c.next_serial);

        auto const got = share.request("GET", "/歌曲/内置存储/x.mp3");
        EXPECT_EQ(got.status, c.status);
        ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
        EXPECT_EQ(share.request("GET", "/歌曲/内置存储/x.mp3").body, share.content_of(0, 1));
    }
}

// A song another writer frees, and a song stored later under its number: the names the freed one
// was listed under reach neither, until the folder is listed again. Told of the delete, the share
// knows even a song of the same name, size and length for another; untold, the length or the date
// tells.
TEST(NamesKept, AListedNameNeverReachesASongStoredLaterUnderItsNumber)
{
    struct Case {
        std::string name;
        bool told;
        std::uint32_t later_time;
        std::uint32_t later_mod_date = 0;
    };
    for (auto const& c : std::vector<Case>{{"told, the same name, size and length", true, 0},
                                           {"untold, another length", false, 210},
                                           {"untold, another date", false, 0, 1'765'000'000}}) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.tell_changes();
        share.player->seed(0, sim::song(1, 5, "a", 1000));
        share.player->seed(0, sim::song(2, 11, "b", 1000));
        share.player->seed(0, sim::song(3, 12, "a", 2000));
        share.open();
        ASSERT_EQ(test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body),
                  (std::vector<std::string>{"/歌曲/内置存储/", "/歌曲/内置存储/a.mp3", "/歌曲/内置存储/b.mp3",
                                            "/歌曲/内置存储/a (12).mp3"}));
        if (c.told) {
            delete_elsewhere(share, 0, 12);
        } else {
            test::Share other;   // a writer the share hears nothing of
            other.player = share.player;
            other.open();
            ASSERT_EQ(other.request("DELETE", "/歌曲/内置存储/a (12).mp3").status, 204);
            share.cache->clear();   // as every writer's change drops the listings
        }
        auto later = sim::song(3, 12, "a", 2000);
        later.content.assign(2000, 'n');
        later.time = c.later_time;
        later.mod_date = c.later_mod_date;
        share.player->seed(0, later);

        EXPECT_EQ(share.request("GET", "/歌曲/内置存储/a (12).mp3").status, 404);
        EXPECT_EQ(share.request("PROPFIND", "/歌曲/内置存储/a (12).mp3", "0").status, 404);
        EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/a (12).mp3").status, 404);
        EXPECT_THAT(share.numbers(0), ::testing::Contains(12U));
    }
}

// A song stored again as a copy keeps its names, whether its old copy was told freed before the
// copy was told or not at all.
TEST(NamesKept, ACopyTakesTheNamesOfASongToldFreedFirst)
{
    test::Share share;
    share.tell_changes();
    share.player->seed(0, sim::song(1, 5, "a", 1000));
    share.player->seed(0, sim::song(2, 9, "a", 900));
    share.open();
    ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
    auto copy = sim::song(3, 13, "a", 900);
    copy.content = share.player->find(0, 9)->content;
    copy.mod_date = 1'765'000'000;   // a copy is dated when it is stored
    delete_elsewhere(share, 0, 9);
    share.player->seed(0, copy);
    share.cache->song_replaced(0, 9, 13);

    auto const got = share.request("GET", "/歌曲/内置存储/a (9).mp3");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, share.content_of(0, 13));
}

// A title changed in place moves the record's date: the song is the same, and the names it was
// listed under, in its unit and among all songs, still reach it.
TEST(NamesKept, ASongRetitledInPlaceKeepsItsNames)
{
    test::Share share;
    share.tell_changes();
    share.player->seed(0, sim::song(1, 5, "a", 1000));
    share.player->seed(0, sim::song(2, 9, "a", 1000));
    share.open();
    ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
    ASSERT_EQ(share.request("PROPFIND", "/歌曲/_全部歌曲/").status, 207);
    {
        auto lock = test::hold(*share.device);
        auto const now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
        };
        ASSERT_EQ(test::run(core::rename_song_title(lock.transport(), 0, 9, "b", now)), 9U);
    }
    share.cache->clear();   // as every change drops the listings

    for (auto const* url : {"/歌曲/内置存储/a (9).mp3", "/歌曲/_全部歌曲/a (9).mp3"}) {
        SCOPED_TRACE(url);
        auto const got = share.request("GET", url);
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, share.content_of(0, 9));
    }
}

// A name freed for a song stays freed: another song stored later under its number, then stored
// again as a copy (a title change on a card that keeps titles), never takes it.
TEST(NamesKept, ACopyOfASongStoredUnderAFreedNumberTakesNoNameFreedBefore)
{
    test::Share share;
    share.tell_changes();
    share.player->seed(0, sim::song(1, 4, "y", 400));
    share.player->seed(0, sim::song(2, 5, "x", 500));
    share.open();
    ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
    delete_elsewhere(share, 0, 5);
    auto newcomer = sim::song(2, 5, "x", 500);
    newcomer.content.assign(500, 'n');
    share.player->seed(0, newcomer);
    ASSERT_EQ(share.request("GET", "/歌曲/内置存储/x.mp3").status, 404);
    auto copy = newcomer;
    copy.file_no = 6;
    copy.slot = 3;
    share.player->seed(0, copy);
    delete_elsewhere(share, 0, 5);
    share.cache->song_replaced(0, 5, 6);

    EXPECT_EQ(share.request("GET", "/歌曲/内置存储/x.mp3").status, 404);
    EXPECT_EQ(share.request("PROPFIND", "/歌曲/内置存储/x.mp3", "0").status, 404);
    EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/x.mp3").status, 404);
    EXPECT_EQ(share.numbers(0), (std::vector<std::uint32_t>{4, 6}));
}

// The all-songs folder listed a song the share then deleted: a namesake put into either unit
// since is not reached by the name listed for the deleted one.
TEST(NamesKept, AnAllSongsNameFreedForASongReachesNoNamesakePutSince)
{
    for (std::string const unit : {"内置存储", "SD卡"}) {
        SCOPED_TRACE(unit);
        test::Share share;
        share.seed_library();
        share.open();
        ASSERT_EQ(share.request("PROPFIND", "/歌曲/_全部歌曲/").status, 207);
        ASSERT_EQ(share.request("DELETE", "/歌曲/内置存储/a.mp3").status, 204);
        ASSERT_EQ(share.request("PUT", "/歌曲/" + unit + "/a.mp3", "1", std::string(300, 'p')).status, 201);

        EXPECT_EQ(share.request("GET", "/歌曲/_全部歌曲/a.mp3").status, 404);
        EXPECT_EQ(share.request("PROPFIND", "/歌曲/_全部歌曲/a.mp3", "0").status, 404);
    }
}

// Clients that store, ask for and delete ever-new names without listing their folder again, in a
// unit or through playlists they make and remove: what the share keeps of names stays within what
// the player holds and a fixed amount.
TEST(NamesKept, WhatTheShareKeepsStaysBoundedByWhatThePlayerHolds)
{
    struct Case {
        std::string name;
        std::function<void(test::Share&, int)> round;
    };
    auto const expect = [](OwnedResponse const& got, int status, std::string const& what) {
        ASSERT_EQ(got.status, status) << what;
    };
    for (auto const &c : std::vector<Case>{
             {"a song put, asked for and deleted",
              [&](test::Share&share, int i) {
                  auto const url = fmt::format("/歌曲/内置存储/n{}.mp3", i);
                  expect(share.request("PUT", url, "1", std::string(300, 'p')), 201, url);
                  expect(share.request("PROPFIND", url, "0"), 207, url);
                  expect(share.request("DELETE", url), 204, url);
              }},
             {"a playlist made, filled and emptied",
              [&](test::Share&share, int i) {
                  // a song put into a playlist's folder goes by the playlist's name
                  auto const playlist = fmt::format("/歌单/P{}/", i);
                  auto const entry = fmt::format("{}P{}", playlist, i);
                  expect(share.request("MKCOL", playlist), 201, playlist);
                  expect(share.request("PUT", playlist, "1", std::string(300, 'p')), 201, playlist);
                  expect(share.request("DELETE", entry), 204, entry);
                  expect(share.request("DELETE", playlist), 204, playlist);
                  expect(share.request("DELETE", fmt::format("/歌曲/内置存储/P{}", i)), 204, entry);
              }},
         }) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.seed_library();
        share.open();
        for (std::string const folder : {"/歌曲/内置存储/", "/歌曲/_全部歌曲/", "/歌单/", "/歌单/旅行/"})
            ASSERT_EQ(share.request("PROPFIND", folder).status, 207);
        auto const listed = share.cache->names_held();
        for (int i = 0; i < 300; ++i)
            c.round(share, i);

        // each folder a client changed keeps its spare names, and a name or two more
        EXPECT_LE(share.cache->names_held(), listed + 2 * (ListingCache::kSpareNames + 2));
    }
}

// A look at a folder's own entry shows none of its members: a name the share removed still reaches
// nothing after the application stored a namesake under the freed number. A listing that shows the
// members, also one answered from what the look read, names them afresh.
TEST(NamesKept, ALookAtAFoldersOwnEntryChangesNoName)
{
    struct Case {
        std::string folder;
        std::string url;
        core::MemUnit mem_unit;
        std::uint32_t file_no;
        sim::SeedFile namesake;
    };
    auto later_song = sim::song(2, 2, "b", 60);
    later_song.content.assign(60, 'n');
    for (auto const& c : std::vector<Case>{{"/歌曲/内置存储/", "/歌曲/内置存储/b.mp3", 0, 2, later_song},
                                           {"/歌单/", "/歌单/P/", 0, 3, sim::playlist(3, 3, "P")}}) {
        SCOPED_TRACE(c.url);
        test::Share share;
        share.player->seed(0, sim::song(1, 1, "a", 100));
        share.player->seed(0, sim::song(2, 2, "b", 60));
        share.player->seed(0, sim::playlist(3, 3, "P", {test::internal_entry(1)}));
        share.open();
        ASSERT_EQ(share.request("PROPFIND", c.folder).status, 207);
        ASSERT_EQ(share.request("DELETE", c.url).status, 204);
        share.player->seed(c.mem_unit, c.namesake);
        share.cache->clear();   // as the application's store drops the listings

        ASSERT_EQ(share.request("PROPFIND", c.folder, "0").status, 207);
        EXPECT_EQ(share.request("DELETE", c.url).status, 404);
        EXPECT_EQ(share.request("PROPFIND", c.url, "0").status, 404);
        EXPECT_THAT(share.numbers(c.mem_unit), ::testing::Contains(c.file_no));

        ASSERT_EQ(share.request("PROPFIND", c.folder).status, 207);
        EXPECT_EQ(share.request("DELETE", c.url).status, 204);
        EXPECT_THAT(share.numbers(c.mem_unit), ::testing::Not(::testing::Contains(c.file_no)));
    }
}

// Another host, while the player was away, stored a stranger under a listed record's number with
// its name and size: the listed name does not reach it, also when the record is a playlist.
TEST(NamesKept, ANameListedBeforeAPlayerWasAwayReachesNoStrangerOfItsNameAndSize)
{
    struct Case {
        std::string name;
        std::string folder;
        std::string url;
        sim::SeedFile stranger;
        std::string member;   // a URL below the folder's, reaching the stranger's bytes if any
    };
    auto song_stranger = sim::song(1, 5, "x", 1000);
    song_stranger.content.assign(1000, 'n');
    song_stranger.mod_date = 1'700'000'000;
    auto playlist_stranger = sim::playlist(2, 6, "P", {test::internal_entry(5)});
    playlist_stranger.mod_date = 1'700'000'000;
    for (auto const& c : std::vector<Case>{
             {"a song", "/歌曲/内置存储/", "/歌曲/内置存储/x.mp3", song_stranger, "/歌曲/内置存储/x.mp3"},
             {"a playlist", "/歌单/", "/歌单/P/", playlist_stranger, "/歌单/P/x.mp3"}}) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.tell_changes();
        share.player->seed(0, sim::song(1, 5, "x", 1000));
        share.player->seed(0, sim::playlist(2, 6, "P", {test::internal_entry(5)}));
        share.open("0001");
        ASSERT_EQ(share.request("PROPFIND", c.folder).status, 207);
        share.close();
        auto other_host = sim::make_transport(share.player);
        test::run(core::delete_file(*other_host, 0, c.stranger.file_no));
        share.player->seed(0, c.stranger);
        share.open("0001");

        EXPECT_EQ(share.request("GET", c.member).status, 404);
        EXPECT_EQ(share.request("DELETE", c.url).status, 404);
        EXPECT_THAT(share.numbers(0), ::testing::Contains(c.stranger.file_no));
        ASSERT_EQ(share.request("PROPFIND", c.folder).status, 207);
        EXPECT_EQ(share.request("DELETE", c.url).status, 204);
    }
}

// A song retitled in place keeps its names after the player went and came back unchanged.
TEST(NamesKept, ASongRetitledInPlaceKeepsItsNamesAcrossAReconnect)
{
    test::Share share;
    share.tell_changes();
    share.player->seed(0, sim::song(1, 5, "x", 1000));
    share.player->seed(0, sim::song(2, 6, "x", 1000));
    share.open("0001");
    ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
    {
        auto lock = test::hold(*share.device);
        auto const now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
        };
        ASSERT_EQ(test::run(core::rename_song_title(lock.transport(), 0, 6, "y", now)), 6U);
    }
    share.close();
    share.open("0001");

    auto const got = share.request("GET", "/歌曲/内置存储/x (6).mp3");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, share.content_of(0, 6));
}

// More deletes in one folder than a handful: a retried DELETE of the first still finds nothing,
// though a namesake was stored since.
TEST(NamesKept, EveryNameAFolderFreedStaysFreedUpToWhatItsUnitsHold)
{
    test::Share share;
    for (std::uint16_t i = 0; i < 100; ++i)
        share.player->seed(0,
                           sim::song(static_cast<std::uint16_t>(i + 1), i + 1U, fmt::format("n{}", i), 100));
    share.open();
    ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(share.request("DELETE", fmt::format("/歌曲/内置存储/n{}.mp3", i)).status, 204) << i;
    share.player->seed(0, sim::song(1, 500, "n0", 100));

    EXPECT_EQ(share.request("DELETE", "/歌曲/内置存储/n0.mp3").status, 404);
    EXPECT_EQ(share.numbers(0), std::vector<std::uint32_t>{500});
}

// A lookup that finds nothing because the player left while it looked answers as for no player:
// a client must not read the song as gone.
TEST(NamesKept, APlayerThatLeavesDuringALookupIsNoMissingFile)
{
    struct Case {
        std::string method;
        std::string url;
    };
    for (auto const& c : std::vector<Case>{{"GET", "/歌曲/内置存储/a.mp3"},
                                           {"DELETE", "/歌曲/内置存储/a.mp3"},
                                           {"DELETE", "/歌单/旅行/"},
                                           {"PROPFIND", "/歌曲/内置存储/a.mp3"},
                                           {"PUT", "/歌单/旅行/"}}) {
        SCOPED_TRACE(c.method + " " + c.url);
        test::Share share;
        share.seed_library();
        std::size_t calls_after = 0;
        {
            auto lock = test::hold(*share.device);
            lock.replace(
                std::make_unique<test::LeavingPlayer>(share.player, core::kRioFileI, 0, calls_after));
        }
        auto const before = share.player->files(0);

        auto const answer = share.request(c.method, c.url, "0", std::string(100, 'n'));
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.body, core::kNotConnected);
        EXPECT_EQ(share.player->files(0), before);
    }
}

// A name holding an escape, beside the name it decodes to: each URL reaches its own song, also
// from the listing just made.
TEST(NamesKept, ANameIsDecodedOnceEverywhere)
{
    test::Share share;
    share.open();
    ASSERT_EQ(share.request("PUT", "/歌曲/内置存储/z%2525.mp3", "1", std::string(300, 'p')).status, 201);
    ASSERT_EQ(share.request("PUT", "/歌曲/内置存储/z%25.mp3", "1", std::string(500, 'q')).status, 201);
    ASSERT_EQ(share.request("PROPFIND", "/歌曲/内置存储/").status, 207);

    struct Case {
        std::string url;
        std::string length;
        std::string body;
    };
    for (auto const& c : std::vector<Case>{{"/歌曲/内置存储/z%25.mp3", "500", std::string(500, 'q')},
                                           {"/歌曲/内置存储/z%2525.mp3", "300", std::string(300, 'p')}}) {
        SCOPED_TRACE(c.url);
        auto const one = share.request("PROPFIND", c.url, "0");
        EXPECT_EQ(test::hrefs_of(one.body), (std::vector<std::string>{normalize_url(c.url)}));
        EXPECT_THAT(one.body, ::testing::HasSubstr("<D:getcontentlength>" + c.length + "<"));
        EXPECT_EQ(share.request("GET", c.url).body, c.body);
    }
}

}   // namespace
}   // namespace sablo::webdav
