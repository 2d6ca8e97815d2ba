// What adding the page's selection to a playlist costs, printed as figures: the wire traffic and time
// of 123 songs of a unit of 400 added as 123 add_song_to_playlist calls, one song each, and as one
// call with all of them, on the simulated player, and, under umockdev-wrapper, on the emulated bus.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_session.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/sim/seed_files.hpp"
#include "sablo/sim/simulated_usb_host.hpp"
#ifdef SABLO_BENCH_WITH_EMULATED_BUS
#include "sablo/emu/emulated_bus.hpp"
#include "sablo/emu/player_function.hpp"
#include "sablo/usb/libusb_host.hpp"
#endif

namespace {

using namespace sablo;
using bench::BatchFigures;
using bench::in_one_call;
using bench::Session;
using bench::timed;
using nlohmann::ordered_json;

constexpr std::uint32_t kSongs = 400;
constexpr std::uint32_t kFirstAdded = 101;
constexpr std::uint32_t kAdded = 123;
constexpr std::uint32_t kPlaylistNo = kSongs + 1;

// Songs s1 to s400 in slots 1 to 400 of the internal memory, and the playlist "Mix" after them
// naming the first 20.
std::shared_ptr<sim::Player> library_player()
{
    auto player = std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    for (std::uint32_t n = 1; n <= kSongs; ++n)
        player->seed(0, sim::song(static_cast<std::uint16_t>(n), n, fmt::format("s{}", n)));
    std::vector<core::PlaylistEntry> entries;
    for (std::uint32_t n = 1; n <= 20; ++n)
        entries.push_back({core::rio_num_of(n, 0), {0, 0, 0}});
    player->seed(0, sim::playlist(static_cast<std::uint16_t>(kPlaylistNo), kPlaylistNo, "Mix", entries));
    return player;
}

// The songs to add as the page's listing showed them.
std::vector<ordered_json> listed_songs(Session& session)
{
    std::vector<ordered_json> songs;
    for (auto const& song : session.ok("list_songs", R"({"memUnit": 0})")) {
        auto const file_no = song["file_no"].get<std::uint32_t>();
        if (file_no < kFirstAdded || file_no >= kFirstAdded + kAdded) continue;
        songs.push_back({{"fileNo", file_no},
                         {"memUnit", 0},
                         {"name", song["name"]},
                         {"title", song["title"]},
                         {"size", song["size"]}});
    }
    return songs;
}

ordered_json playlist_args()
{
    return {{"playlistFileNo", kPlaylistNo}, {"playlistMemUnit", 0}, {"listedPlaylist", {{"name", "Mix"}}}};
}

// `singles` calls of one song each, as the page sent a selection before.
BatchFigures one_by_one(Session& session, sim::Player& player, std::uint32_t singles)
{
    BatchFigures figures;
    auto const songs = listed_songs(session);
    for (std::uint32_t i = 0; i < singles && i < songs.size(); ++i) {
        auto args = playlist_args();
        args["songFileNo"] = songs[i]["fileNo"];
        args["songMemUnit"] = 0;
        args["listed"] = {
            {"name", songs[i]["name"]}, {"title", songs[i]["title"]}, {"size", songs[i]["size"]}};
        timed(session, player, "add_song_to_playlist", args.dump(), figures);
        ++figures.done;
    }
    return figures;
}

BatchFigures together(Session& session, sim::Player& player)
{
    auto args = playlist_args();
    args["songs"] = listed_songs(session);
    return in_one_call(session, player, "add_song_to_playlist", args.dump());
}

void print(std::string_view where, std::string_view what, BatchFigures const& figures)
{
    bench::print_batch(where, what, "added", figures);
}

void simulated()
{
    bench::simulated_both_ways(
        "added", library_player, fmt::format("{} add_song_to_playlist calls", kAdded),
        [](Session& session, sim::Player& player) { return one_by_one(session, player, kAdded); },
        fmt::format("one add_song_to_playlist with the {} songs", kAdded), together);
}

#ifdef SABLO_BENCH_WITH_EMULATED_BUS
// One song at a time on the emulated bus: SABLO_ADD_BENCH_SINGLES says how many of the 123 to time
// that way (5 unless given). The wire figures are the player's own trace.
void emulated()
{
    emu::EmulatedBus bus;
    if (!bus.visible_here()) {
        std::cout << "emulated bus: run under umockdev-wrapper for its figures\n";
        return;
    }
    std::uint32_t singles = 5;
    if (auto const* given = std::getenv("SABLO_ADD_BENCH_SINGLES"))
        singles =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)), kAdded);
    auto const before = library_player();
    auto const after = library_player();
    auto const first = bus.add_device(emu::rio_player_spec(), emu::player_function(before));
    usb::LibusbHost host;
    {
        Session session;
        session.context.usb_host = &host;
        session.ok("open_device");
        print("emulated bus", fmt::format("{} of the {} as add_song_to_playlist calls", singles, kAdded),
              one_by_one(session, *before, singles));
        session.ok("close_device");
    }
    bus.unplug(first);
    bus.add_device(emu::rio_player_spec(), emu::player_function(after));
    Session session;
    session.context.usb_host = &host;
    session.ok("open_device");
    print("emulated bus", fmt::format("one add_song_to_playlist with the {} songs", kAdded),
          together(session, *after));
}
#endif

}   // namespace

int main()
{
    simulated();
#ifdef SABLO_BENCH_WITH_EMULATED_BUS
    emulated();
#endif
}
