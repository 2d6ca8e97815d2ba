// What opening the player costs now that every open checks the playlists against the songs held,
// printed as figures: the wire traffic and time of open_device on a card of 2975 songs and 20
// playlists, beside the page's own listing of both units, on the simulated player and, under
// umockdev-wrapper, on the emulated bus.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_session.hpp"
#include "sablo/core/api/playlist.hpp"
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
using bench::Session;
using bench::timed;

constexpr std::uint32_t kSongs = 2975;
constexpr std::uint32_t kPlaylists = 20;
constexpr std::uint32_t kEntries = 50;

// Songs 1 to 2975 on the card and 20 playlists after them of 50 songs each; with `dangling`, each
// playlist also names a number no song holds.
std::shared_ptr<sim::Player> large_card(bool dangling)
{
    auto player = std::make_shared<sim::Player>(sim::kDefaultTotal, 0xF0000000U);
    for (std::uint32_t n = 1; n <= kSongs; ++n)
        player->seed(1, sim::song(static_cast<std::uint16_t>(n), n, fmt::format("s{}", n), 100));
    for (std::uint32_t p = 0; p < kPlaylists; ++p) {
        std::vector<core::PlaylistEntry> entries;
        for (std::uint32_t e = 0; e < kEntries; ++e)
            entries.push_back(*core::entry_naming({1 + p * kEntries + e, 1}, 1));
        if (dangling) entries.push_back(*core::entry_naming({kSongs + 100 + p, 1}, 1));
        auto const file_no = kSongs + 1 + p;
        player->seed(
            1, sim::playlist(static_cast<std::uint16_t>(file_no), file_no, fmt::format("p{}", p), entries));
    }
    return player;
}

void print(std::string_view where, std::string_view what, BatchFigures const& figures)
{
    std::cout << fmt::format("{}: {}: {} transfers ({} control requests), {} bytes, {:.0f} ms\n", where, what,
                             figures.wire.transfers, figures.wire.controls, figures.wire.bytes,
                             std::chrono::duration<double, std::milli>(figures.took).count());
}

void measure(std::string_view where, Session& session, sim::Player& player, bool dangling)
{
    BatchFigures open;
    timed(session, player, "open_device", "{}", open);
    print(where, dangling ? "open_device, 20 playlists to clean" : "open_device, playlists clean", open);
    BatchFigures listing;
    timed(session, player, "list_songs", R"({"memUnit": 0})", listing);
    timed(session, player, "list_songs", R"({"memUnit": 1})", listing);
    print(where, "list_songs of both units after it", listing);
}

void simulated()
{
    for (bool const dangling : {false, true}) {
        auto const player = large_card(dangling);
        sim::SimulatedUsbHost bus;
        bus.plug(sim::rio_listing(), player);
        Session session;
        session.context.usb_host = &bus;
        measure("simulated player", session, *player, dangling);
    }
}

#ifdef SABLO_BENCH_WITH_EMULATED_BUS
void emulated()
{
    emu::EmulatedBus bus;
    if (!bus.visible_here()) {
        std::cout << "emulated bus: run under umockdev-wrapper for its figures\n";
        return;
    }
    usb::LibusbHost host;
    std::optional<std::string> plugged;
    for (bool const dangling : {false, true}) {
        auto const player = large_card(dangling);
        if (plugged) bus.unplug(*plugged);
        plugged = bus.add_device(emu::rio_player_spec(), emu::player_function(player));
        Session session;
        session.context.usb_host = &host;
        measure("emulated bus", session, *player, dangling);
        session.ok("close_device");
    }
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
