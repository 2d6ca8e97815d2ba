/*
 * Runs the connection commands by name against simulated players on a simulated bus, and checks
 * the JSON text they answer together with the transfers each player recorded. Every test builds
 * its own PlayerCommands, whose first player is plugged in but not yet open. To change players a
 * test empties the bus, plugs the next one in and opens again; until that open succeeds, the slot
 * still holds the earlier player. Later tests put a player into a half-finished exchange before
 * the open, or leave it closed and expect the device commands to refuse.
 */
#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {
namespace {

using test::PlayerCommands;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST(ConnectionCommands, OpenGreetsThePlayerThenIsConnectedUntilClosed)
{
    PlayerCommands c;
    EXPECT_EQ(c.ok_text("is_connected"), "false");
    // The trace is emptied so that index 0 below is the first transfer of the open itself.
    c.player->clear_trace();
    EXPECT_EQ(c.ok_text("open_device"), R"({"connected":true,"model":"Rio S-Series"})");
    auto const trace = c.player->trace();
    ASSERT_GE(trace.size(), 2u);
    // whatever exchange an ended program left open is ended, then the start handshake runs
    EXPECT_EQ(trace[0].label(), "OUT64");
    EXPECT_EQ(trace[0].magic(), "CRIOABRT");
    EXPECT_EQ(trace[1].label(), "C60");
    EXPECT_EQ(c.ok_text("is_connected"), "true");
    EXPECT_EQ(c.ok_text("close_device"), "null");
    EXPECT_EQ(c.ok_text("is_connected"), "false");
    EXPECT_EQ(c.ok_text("close_device"), "null");   // closing twice is fine
}

TEST(ConnectionCommands, CloseEmptiesBothCacheSlots)
{
    PlayerCommands c;
    c.player->seed(0, test::song(1, 1, "A"));
    c.open();
    c.ok("list_songs", R"({"memUnit": 0})");
    c.ok("list_songs", R"({"memUnit": 1})");
    c.ok("close_device");
    // Both units were listed before the close, since a slot that was never filled would read as
    // empty whatever the close did.
    EXPECT_FALSE(c.cached(0));
    EXPECT_FALSE(c.cached(1));
}

// The song lists kept for ten seconds belong to the player they were read from: another one put
// in its place, whether the first was closed, lost or still open, shows its own songs at once.
TEST(ConnectionCommands, APlayerOpenedInPlaceOfAnotherShowsItsOwnSongsAtOnce)
{
    PlayerCommands c;
    c.player->seed(0, test::song(1, 1, "Old"));
    c.player->seed(1, test::song(1, 1, "Old card"));
    c.open();
    c.ok("list_songs", R"({"memUnit": 0})");
    c.ok("list_songs", R"({"memUnit": 1})");

    // The new songs carry the same numbers as the old ones, so only the titles tell a fresh read
    // from a kept list. The test clock is not moved, so the ten seconds have not run out either.
    auto next = std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    next->seed(0, test::song(1, 1, "New"));
    next->seed(1, test::song(1, 1, "New card"));
    c.bus.unplug_all();
    c.bus.plug(sim::rio_listing(), next);
    // No close_device comes first: the open alone has to drop the lists of both units.
    c.ok("open_device");
    EXPECT_EQ(c.ok("list_songs", R"({"memUnit": 0})")[0]["title"], "New");
    EXPECT_EQ(c.ok("list_songs", R"({"memUnit": 1})")[0]["title"], "New card");
}

TEST(ConnectionCommands, ForcedOpenNamesTheRequestedIds)
{
    PlayerCommands c;
    auto other = std::make_shared<sim::Player>();
    c.bus.plug(sim::rio_listing(0x5008), other);
    // 1114 is 0x045a and 20488 is 0x5008, the ids of the second player. The model in the answer is
    // built from these numbers, not from a product name.
    EXPECT_EQ(c.ok_text("open_device_force", R"({"vid": 1114, "pid": 20488})"),
              R"({"connected":true,"model":"USB 0x045a:0x5008"})");
    EXPECT_FALSE(other->trace().empty());
    // The first player is still plugged in under its own product id; a forced open must not send
    // it even one transfer.
    EXPECT_TRUE(c.player->trace().empty());
    EXPECT_EQ(c.err("open_device_force", R"({"vid": 1114})"),
              "command open_device_force missing required key pid");
    // 65536 is one more than 16 bits hold. It has to be refused, because cut down to 16 bits it
    // would become 0 and name another device.
    EXPECT_EQ(
        c.err("open_device_force", R"({"vid": 65536, "pid": 1})"),
        "invalid args `vid` for command `open_device_force`: invalid value: integer `65536`, expected u16");
}

TEST(ConnectionCommands, FailedOpenKeepsThePreviousPlayerWorking)
{
    PlayerCommands c;
    c.player->seed(0, test::song(1, 1, "Old"));
    c.open();

    // A second player whose handshake breaks replaces nothing.
    auto broken = std::make_shared<sim::Player>();
    // The fault hits the fifth control read of the open, which is the request 0x65 named in the
    // error below, so the handshake breaks after it has begun.
    broken->inject(
        {.effect = sim::Fault::Effect::TransportError, .nth = 5, .kind = sim::CallKind::ControlIn});
    c.bus.unplug_all();
    c.bus.plug(sim::rio_listing(), broken);
    EXPECT_THAT(c.err("open_device"), StartsWith("USB transport error: control_in(req=0x65): "));
    // No list was read before this one, so it cannot come from the cache: the old player answers
    // itself, though it is no longer on the bus. It also fills the cache that the next open must
    // drop.
    EXPECT_EQ(c.ok("list_songs", R"({"memUnit": 0})")[0]["title"], "Old");

    // A working one takes the slot.
    auto next = std::make_shared<sim::Player>();
    next->seed(0, test::song(1, 7, "New"));
    c.bus.unplug_all();
    c.bus.plug(sim::rio_listing(), next);
    c.ok("open_device");
    EXPECT_EQ(c.ok("list_songs", R"({"memUnit": 0})")[0]["title"], "New");
}

TEST(ConnectionCommands, ListsEveryDeviceOnTheBus)
{
    PlayerCommands c;
    // This entry has no player behind it, so the listing must manage with the ids and names from
    // the bus. Its empty strings are passed on as they are.
    c.bus.plug({"", "", "", 0x046d, 0xc31c}, nullptr);
    EXPECT_EQ(c.ok_text("list_usb_devices"),
              R"([{"vid":"0x045a","pid":"0x5006","vid_num":1114,"pid_num":20486,"name":"Rio S-Series",)"
              R"("manufacturer":"Diamond Multimedia","is_diamond":true},)"
              R"({"vid":"0x046d","pid":"0xc31c","vid_num":1133,"pid_num":49948,"name":"","manufacturer":"",)"
              R"("is_diamond":false}])");
    c.bus.unplug_all();
    EXPECT_EQ(c.ok_text("list_usb_devices"), "[]");
}

// A program that ended inside an exchange leaves the player in it, with packets queued that
// nobody read. Each step is one transfer as the player sees it.
struct LeftInside {
    std::string name;
    // Runs straight on the player, past the dispatcher, so none of the program's own clean-up
    // takes place.
    std::function<void(sim::Player&)> steps;
    std::size_t unread;   // packets the player still holds for the host
};

std::vector<LeftInside> exchanges_left_inside()
{
    using core::kBulkIn;
    using core::kBulkOut;
    // The reply is dropped; what counts is the exchange that the request opens in the player.
    auto const request = [](sim::Player& p, std::uint8_t code, std::uint16_t value) {
        p.on_control_in({code, value, 0, core::kControlReplyLength});
    };
    // Takes one packet off the player's queue. Leaving out such a read is what makes a packet stay
    // behind.
    auto const read = [](sim::Player& p) { p.on_bulk_in(kBulkIn, core::kBlockSize); };
    auto const send = [](sim::Player& p, std::vector<std::uint8_t> const& bytes) {
        p.on_bulk_out(kBulkOut, bytes);
    };
    auto const packet = [](std::string_view magic) { return core::build_host_packet(magic); };
    // An all-zero block's checksum is 0, as its announcement carries.
    std::vector<std::uint8_t> const zeros(core::kBlockSize, 0);
    // Returns a copy, so a case can alter the header it sends without touching the stored record.
    // The lookup is not checked: the song must be seeded before the steps run.
    auto record_of = [](sim::Player& p, std::uint32_t file_no) { return p.find(0, file_no)->record; };
    // The steps capture by copy because they run after this function has returned and its helpers
    // are gone.
    return {
        {"UploadBetweenABlockAndItsAcknowledgement",
         [=](sim::Player& p) {
             request(p, core::kOpRioWrite, 0);
             read(p), read(p);
             send(p, packet(core::magic::kBlockFollows)), send(p, zeros);
         },
         1},
        {"UploadWhoseHeaderWasTakenButNotYetCommitted",
         [=](sim::Player& p) {
             request(p, core::kOpRioWrite, 0);
             read(p), read(p);
             send(p, packet(core::magic::kBlockFollows)), send(p, zeros), read(p);
             send(p, packet(core::magic::kHeaderFollows));
             auto header = record_of(p, 1);
             header[0] = 9;   // another number, so a stored copy would show
             send(p, header);
         },
         1},
        {"DownloadWithABlockOnItsWay",
         [=](sim::Player& p) {
             request(p, core::kOpRioRead, 0);
             read(p);
             send(p, record_of(p, 1));
             read(p);
             send(p, packet(core::magic::kBlockFollows));
         },
         2},
        {"DeleteThatWasNeverNamed", [=](sim::Player& p) { request(p, core::kOpRioDel, 0); }, 1},
    };
}

TEST(ConnectionCommands, OpenEndsAnExchangeThatAnEndedProgramLeftThePlayerIn)
{
    for (auto const& left : exchanges_left_inside()) {
        SCOPED_TRACE(left.name);
        PlayerCommands c;
        c.player->seed(0, test::song(1, 1, "A"));
        left.steps(*c.player);
        // Shows that the steps really left the player inside the exchange; otherwise the open
        // would have nothing to end and the test would pass for no reason.
        ASSERT_EQ(c.player->pending_in(), left.unread);
        // Taken after the steps and before the open, so the comparison below covers what ending
        // the exchange does to the files.
        auto const before = c.player->files(0);

        c.ok("open_device");
        auto const storage = c.ok("get_storage", R"({"memUnit": 0})");
        EXPECT_EQ(storage["used"], c.player->used(0));
        auto const songs = c.ok("list_songs", R"({"memUnit": 0})");
        ASSERT_EQ(songs.size(), 1u);
        EXPECT_EQ(songs[0]["title"], "A");
        EXPECT_EQ(c.player->files(0), before) << "the abandoned exchange changed nothing";
        // A packet left in the queue would be read as the answer to a later command.
        EXPECT_EQ(c.player->pending_in(), 0u);
        EXPECT_THAT(c.player->violations(), IsEmpty());
    }
}

// Every command that needs the player, with good arguments, while none is open.
TEST(ConnectionCommands, EveryDeviceCommandNeedsAnOpenPlayer)
{
    PlayerCommands c;
    test::TempDir dir;
    // The file exists, so an upload cannot fail for want of it before the missing player is
    // noticed.
    auto const mp3 = dir.write("a.mp3", test::bytes_of(100));
    std::string const items = R"({"items": [[1, 0, "a"]], "customWords": []})";
    std::vector<std::pair<std::string, std::string>> const calls = {
        {"list_songs", R"({"memUnit": 0})"},
        {"list_playlists", R"({"memUnit": 0})"},
        {"get_storage", R"({"memUnit": 0})"},
        {"delete_song", R"({"fileNo": 1, "memUnit": 0})"},
        {"list_playlist_songs", R"({"playlistFileNo": 1, "memUnit": 0})"},
        {"get_song_detail", R"({"fileNo": 1, "memUnit": 0})"},
        {"upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0}})", mp3)},
        {"upload_song_batch", fmt::format(R"({{"paths": ["{}"], "memUnit": 0}})", mp3)},
        {"download_song",
         fmt::format(R"({{"fileNo": 1, "memUnit": 0, "savePath": "{}/x"}})", dir.path.string())},
        {"create_playlist", R"({"name": "p", "memUnit": 0})"},
        {"add_song_to_playlist",
         R"({"songFileNo": 1, "songMemUnit": 0, "playlistFileNo": 2, "playlistMemUnit": 0})"},
        {"repair_playlist_encoding", R"({"playlistFileNo": 1, "playlistMemUnit": 0})"},
        {"rename_song", R"({"fileNo": 1, "memUnit": 0, "newTitle": "b"})"},
        {"batch_slug_songs", items},
        {"batch_strip_songs", items},
        {"batch_slug_all_songs", "{}"},
        {"batch_strip_all_songs", items},
        {"preview_repair_encoding", "{}"},
        {"repair_song_encoding", R"({"fileNo": 1, "memUnit": 0})"},
        {"repair_selected_encoding", items},
        {"repair_all_songs_encoding", "{}"},
    };
    for (auto const& [name, args] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(c.err(name, args), "设备未连接");
    }
    EXPECT_THAT(c.recorder.events(), IsEmpty());
    // The player is plugged in all along, so an empty trace shows that no command opened it on its
    // own.
    EXPECT_TRUE(c.player->trace().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path / "x"));
}

}   // namespace
}   // namespace sablo::commands
