#include <gmock/gmock.h>

#include "player_commands.hpp"

namespace sablo::commands {
namespace {

using test::PlayerCommands;

struct Change {
    std::string name;
    std::string args;
    bool keeps_unit0;
    bool keeps_unit1;
};

// Which cache slots each command leaves fresh after it succeeded on unit 1.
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
        // the lists kept were read from the player that an open replaces
        {"open_device", "{}", false, false},
    };
    for (auto const& change : changes) {
        SCOPED_TRACE(change.name);
        PlayerCommands c;
        c.player->seed(0, test::song(1, 1, "Here"));
        c.player->seed(1, test::song(1, 3, "Card"));
        c.player->seed(1, test::playlist(2, 4, "List"));
        c.open();
        c.ok("list_songs", R"({"memUnit": 0})");
        c.ok("list_songs", R"({"memUnit": 1})");
        c.ok(change.name, change.args);
        EXPECT_EQ(c.cached(0), change.keeps_unit0);
        EXPECT_EQ(c.cached(1), change.keeps_unit1);
    }
}

}   // namespace
}   // namespace sablo::commands
