#include <regex>
#include <set>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/webdav/dav_node.hpp"
#include "sablo/webdav/handle_request.hpp"
#include "sablo/webdav/listing_cache.hpp"
#include "sablo/webdav/server.hpp"

namespace sablo::commands {
namespace {

using test::PlayerCommands;

struct Change {
    std::string name;
    std::string args;
    bool keeps_unit0;
    bool keeps_unit1;
};

std::uint16_t free_port()
{
    asio::io_context context;
    asio::ip::tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// Which cache slots each command leaves fresh after it succeeded on unit 1. A command that writes
// to the player, playlists included, also drops the running share's cached listings.
TEST(SongCache, EveryWritingCommandEmptiesWhatItChanged)
{
    test::TempDir dir;
    auto const mp3 = dir.write("n.mp3", test::bytes_of(3000));
    std::string const items = R"([[3, 1, "Card"]])";
    std::vector<Change> const changes = {
        {"delete_song", R"({"fileNo": 3, "memUnit": 1})", true, false},
        {"rename_song", R"({"fileNo": 3, "memUnit": 1, "newTitle": "Renamed"})", true, false},
        {"repair_song_encoding", R"({"fileNo": 3, "memUnit": 1})", true, false},
        {"upload_song", fmt::format(R"({{"path": "{}", "memUnit": 1}})", mp3), true, false},
        {"upload_song_batch", fmt::format(R"({{"paths": ["{}"], "memUnit": 1}})", mp3), true, false},
        {"batch_slug_songs", fmt::format(R"({{"items": {}}})", items), false, false},
        {"batch_strip_songs", fmt::format(R"({{"items": {}, "customWords": []}})", items), false, false},
        {"batch_slug_all_songs", "{}", false, false},
        {"batch_strip_all_songs", R"({"customWords": []})", false, false},
        {"repair_selected_encoding", fmt::format(R"({{"items": {}}})", items), false, false},
        {"repair_all_songs_encoding", "{}", false, false},
        // reading and playlist work leave the song lists alone
        {"create_playlist", R"({"name": "P", "memUnit": 1})", true, true},
        {"add_song_to_playlist",
         R"({"songFileNo": 3, "songMemUnit": 1, "playlistFileNo": 4, "playlistMemUnit": 1})", true, true},
        {"repair_playlist_encoding", R"({"playlistFileNo": 4, "playlistMemUnit": 1})", true, true},
        {"get_song_detail", R"({"fileNo": 3, "memUnit": 1})", true, true},
        {"download_song",
         fmt::format(R"({{"fileNo": 3, "memUnit": 1, "savePath": "{}/d.mp3"}})", dir.path.string()), true,
         true},
        {"list_playlists", R"({"memUnit": 1})", true, true},
        {"get_storage", R"({"memUnit": 1})", true, true},
        // the lists kept are those the open read from the player it put in place
        {"open_device", "{}", true, true},
    };
    for (auto const& change : changes) {
        SCOPED_TRACE(change.name);
        PlayerCommands c;
        c.context.webdav = std::make_unique<webdav::WebDavServer>(free_port());
        c.player->seed(0, test::song(1, 1, "Here"));
        c.player->seed(1, test::song(1, 3, "Card"));
        c.player->seed(1, test::playlist(2, 4, "List"));
        c.open();
        c.ok("start_webdav");
        c.ok("list_songs", R"({"memUnit": 0})");
        c.ok("list_songs", R"({"memUnit": 1})");
        auto& listings = *c.context.webdav->cache();
        webdav::cache_set(listings, "/", {}, {});
        c.ok(change.name, change.args);
        EXPECT_EQ(c.cached(0), change.keeps_unit0);
        EXPECT_EQ(c.cached(1), change.keeps_unit1);
        std::set<std::string> const reads = {"get_song_detail", "download_song", "list_playlists",
                                             "get_storage"};
        bool const reads_only = reads.contains(change.name);
        EXPECT_EQ(listings.size(), reads_only ? 1U : 0U);
        c.ok("stop_webdav");
    }
}

// A song deleted and another stored through the share: the next list shows the player as it is,
// with the new song under the number the old one had.
TEST(SongCache, ChangesThroughTheShareEmptyTheUnitsTheyChanged)
{
    PlayerCommands c;
    c.context.webdav = std::make_unique<webdav::WebDavServer>(free_port());
    auto modes = c.player->modes();
    modes.numbers = sim::NumberAllocation::ReuseLowest;
    c.player->set_modes(modes);
    c.player->seed(0, test::song(1, 1, "Here"));
    c.player->seed(0, test::song(2, 2, "X (Live)"));
    c.player->seed(1, test::song(1, 3, "Card"));
    c.open();
    c.ok("start_webdav");
    auto const unit = fmt::format("/{}/{}/", webdav::kSongsName, webdav::kInternalName);
    auto const share = [&](std::string method, std::string url, std::string body) {
        return test::run(webdav::handle_request(std::move(method), std::move(url), "1", std::move(body),
                                                c.context.state.device, c.context.webdav->cache()))
            .status;
    };
    auto const titles = [&](core::MemUnit mem_unit) {
        std::vector<std::string> held;
        for (auto const& song : c.ok("list_songs", fmt::format(R"({{"memUnit": {}}})", mem_unit)))
            held.push_back(
                fmt::format("#{} {}", song["file_no"].get<int>(), song["title"].get<std::string>()));
        return held;
    };
    ASSERT_THAT(titles(0), ::testing::ElementsAre("#1 Here", "#2 X (Live)"));
    ASSERT_THAT(titles(1), ::testing::ElementsAre("#3 Card"));

    EXPECT_EQ(share("DELETE", unit + "X%20(Live).mp3", ""), 204);
    EXPECT_FALSE(c.cached(0));
    EXPECT_TRUE(c.cached(1));
    EXPECT_THAT(titles(0), ::testing::ElementsAre("#1 Here"));
    auto const bytes = test::bytes_of(3000);
    EXPECT_EQ(share("PUT", unit + "y.mp3", std::string(bytes.begin(), bytes.end())), 201);
    EXPECT_FALSE(c.cached(0));
    EXPECT_THAT(titles(0), ::testing::ElementsAre("#1 Here", "#2 y"));
    c.ok("stop_webdav");
}

// A title edit on a card that cannot rewrite a record in place stores the song again under a new
// number and frees the old: the copy keeps the name the share listed the song under, and a
// namesake stored since, which the share never listed, does not take it. So for a single edit
// and for a batch.
TEST(SongCache, ASongsNewCopyKeepsTheNameTheShareListedItUnder)
{
    for (auto const& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"rename_song", R"({"fileNo": 1, "memUnit": 1, "newTitle": "Edited"})"},
             {"batch_slug_songs", R"({"items": [[1, 1, "晴天"]]})"},
             {"batch_strip_songs", R"({"items": [[1, 1, "晴天"]], "customWords": ["天"]})"},
         }) {
        SCOPED_TRACE(command);
        PlayerCommands c;
        c.context.webdav = std::make_unique<webdav::WebDavServer>(free_port());
        auto modes = c.player->modes();
        modes.overwrite_ignores_title[1] = true;
        c.player->set_modes(modes);
        auto listed = test::song(1, 1, "track01", 100);
        listed.title = "晴天";
        c.player->seed(1, listed);
        c.open();
        c.ok("start_webdav");
        auto const card = fmt::format("/{}/{}/", webdav::kSongsName, webdav::kSdName);
        auto const share = [&](std::string method, std::string url) {
            return test::run(webdav::handle_request(std::move(method), std::move(url), "1", {},
                                                    c.context.state.device, c.context.webdav->cache()));
        };
        ASSERT_EQ(share("PROPFIND", card).status, 207);
        c.player->seed(1, test::song(2, 2, "track01", 200));   // stored by another program
        c.ok(command, args);
        auto const files = c.player->files(1);
        ASSERT_EQ(files.size(), 2U);
        auto const copy = files[0].file_no() == 2 ? files[1] : files[0];
        ASSERT_NE(copy.file_no(), 1U);

        EXPECT_EQ(share("GET", card + "track01.mp3").body,
                  std::string(copy.content.begin(), copy.content.end()));
        EXPECT_EQ(share("DELETE", card + "track01.mp3").status, 204);
        ASSERT_EQ(c.player->files(1).size(), 1U);
        EXPECT_EQ(c.player->files(1).front().file_no(), 2U);
        c.ok("stop_webdav");
    }
}

// The copy a title edit stores on a card that cannot rewrite in place is dated as the player holds
// it: another program that, while the player was let go, deletes the copy and stores other bytes
// under its number with its name, size and length but another date, is not reached by the name
// the share listed the song under.
TEST(SongCache, ASongsNewCopyIsToldFromAStrangerStoredUnderItsNumber)
{
    for (auto const& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"rename_song", R"({"fileNo": 1, "memUnit": 1, "newTitle": "Edited"})"},
             {"batch_slug_songs", R"({"items": [[1, 1, "晴天"]]})"},
         }) {
        for (bool const stranger : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", command, stranger ? "a stranger stored since" : "unchanged"));
            PlayerCommands c;
            c.context.webdav = std::make_unique<webdav::WebDavServer>(free_port());
            auto modes = c.player->modes();
            modes.overwrite_ignores_title[1] = true;
            c.player->set_modes(modes);
            auto listed = test::song(1, 1, "track01", 100);
            listed.title = "晴天";
            c.player->seed(1, listed);
            c.open();
            c.ok("start_webdav");
            auto const card = fmt::format("/{}/{}/", webdav::kSongsName, webdav::kSdName);
            auto const share = [&](std::string method, std::string url) {
                return test::run(webdav::handle_request(std::move(method), std::move(url), "1", {},
                                                        c.context.state.device, c.context.webdav->cache()));
            };
            ASSERT_EQ(share("PROPFIND", card).status, 207);
            c.ok(command, args);
            auto const files = c.player->files(1);
            ASSERT_EQ(files.size(), 1U);
            auto const& copy = files.front();
            ASSERT_NE(copy.file_no(), 1U);
            c.ok("close_device");
            if (stranger) {
                auto record = copy.record;
                core::overwrite_rio_file_fields(record,
                                                {.mod_date = core::parse_rio_file(record).mod_date + 1000});
                auto const other_host = sim::make_transport(*c.player);
                test::run(core::delete_file(*other_host, 1, copy.file_no()));
                c.player->seed_raw(1, copy.slot, record, std::vector<std::uint8_t>(copy.content.size(), 'n'));
            }
            c.open();

            auto const held = c.player->files(1);
            EXPECT_EQ(share("GET", card + "track01.mp3").status, stranger ? 404 : 200);
            EXPECT_EQ(share("DELETE", card + "track01.mp3").status, stranger ? 404 : 204);
            if (stranger) {
                EXPECT_EQ(c.player->files(1), held);
            }
            c.ok("stop_webdav");
        }
    }
}

// A song the share listed, freed by a command, and a song another program stored since under its
// number, alike in name, size and length: the names the share listed the freed song under reach
// nothing, so a client's DELETE of them removes no other song.
TEST(SongCache, ANameListedForASongACommandFreedReachesNothing)
{
    for (auto const& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"delete_song", R"({"fileNo": 12, "memUnit": 0})"},
             {"delete_song", R"({"songs": [[12, 0, "D:\\a.mp3", "a", 2000]]})"},
         }) {
        SCOPED_TRACE(args);
        PlayerCommands c;
        c.context.webdav = std::make_unique<webdav::WebDavServer>(free_port());
        c.player->seed(0, test::song(1, 5, "a", 1000));
        c.player->seed(0, test::song(2, 11, "b", 1000));
        c.player->seed(0, test::song(3, 12, "a", 2000));
        c.open();
        c.ok("start_webdav");
        auto const unit = fmt::format("/{}/{}/", webdav::kSongsName, webdav::kInternalName);
        auto const share = [&](std::string method, std::string url) {
            return test::run(webdav::handle_request(std::move(method), std::move(url), "1", {},
                                                    c.context.state.device, c.context.webdav->cache()));
        };
        ASSERT_EQ(share("PROPFIND", unit).status, 207);
        c.ok(command, args);
        ASSERT_FALSE(c.player->find(0, 12));
        c.player->seed(0, test::song(3, 12, "a", 2000));   // stored by another program

        EXPECT_EQ(share("GET", unit + "a%20(12).mp3").status, 404);
        EXPECT_EQ(share("DELETE", unit + "a%20(12).mp3").status, 404);
        EXPECT_TRUE(c.player->find(0, 12));
        c.ok("stop_webdav");
    }
}

// The names the share listed outlive a stop and start of the share: a client's DELETE sent again
// after the restart finds nothing, and the song that lost the clash stays.
TEST(SongCache, ANameTheShareRemovedStaysGoneAcrossARestart)
{
    PlayerCommands c;
    c.context.webdav = std::make_unique<webdav::WebDavServer>(free_port());
    c.player->seed(0, test::song(1, 5, "a", 1000));
    c.player->seed(0, test::song(2, 12, "a", 2000));
    c.open();
    c.ok("start_webdav");
    auto const unit = fmt::format("/{}/{}/", webdav::kSongsName, webdav::kInternalName);
    auto const share = [&](std::string method, std::string url) {
        return test::run(webdav::handle_request(std::move(method), std::move(url), "1", {},
                                                c.context.state.device, c.context.webdav->cache()));
    };
    ASSERT_EQ(share("PROPFIND", unit).status, 207);
    ASSERT_EQ(share("DELETE", unit + "a.mp3").status, 204);
    c.ok("stop_webdav");
    c.ok("start_webdav");

    EXPECT_EQ(share("DELETE", unit + "a.mp3").status, 404);
    EXPECT_TRUE(c.player->find(0, 12));
    c.ok("stop_webdav");
}

// The page's disconnect and connect, or a connect while connected, is a reconnect of the same
// player: every name the share listed still reaches the song it was listed for, and a DELETE sent
// again after it finds nothing.
TEST(SongCache, AReconnectOfTheSamePlayerKeepsEveryListedName)
{
    for (auto const& reconnect :
         std::vector<std::vector<std::string>>{{"close_device", "open_device"}, {"open_device"}}) {
        SCOPED_TRACE(reconnect.front());
        PlayerCommands c;
        c.context.webdav = std::make_unique<webdav::WebDavServer>(free_port());
        c.player->seed(0, test::song(1, 1, "a", 1000));
        c.player->seed(0, test::song(2, 3, "a", 3000));
        c.open();
        c.ok("start_webdav");
        auto const unit = fmt::format("/{}/{}/", webdav::kSongsName, webdav::kInternalName);
        auto const share = [&](std::string method, std::string url) {
            return test::run(webdav::handle_request(std::move(method), std::move(url), "1", {},
                                                    c.context.state.device, c.context.webdav->cache()));
        };
        auto const content_of = [&](std::uint32_t file_no) {
            auto const file = c.player->find(0, file_no);
            return std::string(file->content.begin(), file->content.end());
        };
        ASSERT_EQ(share("PROPFIND", unit).status, 207);
        c.ok("delete_song", R"({"fileNo": 1, "memUnit": 0})");
        c.player->seed(0, test::song(1, 4, "a", 4000));   // the app's upload of a new a.mp3
        ASSERT_EQ(share("PROPFIND", unit).status, 207);
        ASSERT_EQ(share("GET", unit + "a.mp3").body, content_of(4));
        auto const again = [&] {
            for (auto const& command : reconnect)
                c.ok(command);
        };
        again();

        EXPECT_EQ(share("GET", unit + "a.mp3").body, content_of(4));
        EXPECT_EQ(share("DELETE", unit + "a.mp3").status, 204);
        EXPECT_FALSE(c.player->find(0, 4));
        again();
        EXPECT_EQ(share("DELETE", unit + "a.mp3").status, 404);
        EXPECT_TRUE(c.player->find(0, 3));
        c.ok("stop_webdav");
    }
}

// On a card that keeps titles, the app deletes a listed song and another program stores one of its
// name and size, which takes its number: a title change of the newcomer, which the card makes as a
// copy under a new number, takes no name the share listed the deleted song under.
TEST(SongCache, ANameFreedForASongStaysFreedWhenTheNextSongUnderItsNumberIsCopied)
{
    for (auto const& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"rename_song", R"({"fileNo": 5, "memUnit": 1, "newTitle": "Edited"})"},
             {"batch_strip_songs", R"({"items": [[5, 1, "晴天"]], "customWords": ["天"]})"},
         }) {
        SCOPED_TRACE(command);
        PlayerCommands c;
        c.context.webdav = std::make_unique<webdav::WebDavServer>(free_port());
        auto modes = c.player->modes();
        modes.overwrite_ignores_title[1] = true;
        c.player->set_modes(modes);
        c.player->seed(1, test::song(1, 4, "y", 400));
        c.player->seed(1, test::song(2, 5, "x", 500));
        c.open();
        c.ok("start_webdav");
        auto const card = fmt::format("/{}/{}/", webdav::kSongsName, webdav::kSdName);
        auto const share = [&](std::string method, std::string url) {
            return test::run(webdav::handle_request(std::move(method), std::move(url), "1", {},
                                                    c.context.state.device, c.context.webdav->cache()));
        };
        ASSERT_EQ(share("PROPFIND", card).status, 207);
        c.ok("delete_song", R"({"fileNo": 5, "memUnit": 1})");
        auto newcomer = test::song(2, 5, "x", 500);   // stored by another program
        newcomer.title = "晴天";
        newcomer.content.assign(500, 'n');
        c.player->seed(1, newcomer);
        ASSERT_EQ(share("GET", card + "x.mp3").status, 404);
        c.ok(command, args);
        ASSERT_FALSE(c.player->find(1, 5));

        EXPECT_EQ(share("GET", card + "x.mp3").status, 404);
        EXPECT_EQ(share("PROPFIND", card + "x.mp3").status, 404);
        EXPECT_EQ(share("DELETE", card + "x.mp3").status, 404);
        EXPECT_EQ(c.player->files(1).size(), 2U);
        c.ok("stop_webdav");
    }
}

// The tag a multistatus answer gives the entry of `href`.
std::string folder_tag(std::string const& xml, std::string const& href)
{
    static std::regex const entry(
        "<D:href>([^<]*)</D:href>(?:(?!</D:response>)[\\s\\S])*?<D:getetag>([^<]*)<");
    for (std::sregex_iterator it(xml.begin(), xml.end(), entry), end; it != end; ++it)
        if (webdav::normalize_url((*it)[1].str()) == href) return (*it)[2].str();
    ADD_FAILURE() << href << " not in " << xml;
    return {};
}

// A command that stores songs on a unit whose folders a client saw only in the songs' folder's
// listing: the tags that listing gives the unit's folder and the all-songs folder move, as they do
// for a PUT through the share, though neither folder's members were ever listed.
TEST(SongCache, ACommandsUploadMovesTheTagsOfFoldersNeverListed)
{
    test::TempDir dir;
    auto const mp3 = dir.write("n.mp3", test::bytes_of(3000));
    for (auto const& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"upload_song", fmt::format(R"({{"path": "{}", "memUnit": 1}})", mp3)},
             {"upload_song_batch", fmt::format(R"({{"paths": ["{}"], "memUnit": 1}})", mp3)},
         }) {
        SCOPED_TRACE(command);
        PlayerCommands c;
        c.context.webdav = std::make_unique<webdav::WebDavServer>(free_port());
        c.player->seed(1, test::song(1, 3, "Card"));
        c.open();
        c.ok("start_webdav");
        auto const songs = fmt::format("/{}/", webdav::kSongsName);
        auto const listing = [&] {
            return test::run(webdav::handle_request("PROPFIND", songs, "1", {}, c.context.state.device,
                                                    c.context.webdav->cache()))
                .body;
        };
        std::vector<std::string> const folders = {webdav::unit_folder_path(1), webdav::all_songs_path()};
        auto const before = listing();
        c.ok(command, args);
        auto const after = listing();
        for (auto const& folder : folders) {
            SCOPED_TRACE(folder);
            EXPECT_NE(folder_tag(after, folder), folder_tag(before, folder));
        }
        c.ok("stop_webdav");
    }
}

}   // namespace
}   // namespace sablo::commands
