// What deleting costs, printed as figures: the wire traffic of one delete_song and of a sync run's
// deletes on the simulated player (a unit of 1,400 songs and 5 playlists, an SD card present), and,
// under umockdev-wrapper, the stretches for which a run deleting 100 songs holds the player on the
// emulated bus.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_session.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/rio_file.hpp"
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
using bench::print;
using bench::Session;
using bench::timed;
using bench::Wire;
using bench::wire_of;
using nlohmann::ordered_json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSongs = 1400;
constexpr std::uint32_t kPlaylists = 5;
constexpr std::uint32_t kEntriesPerPlaylist = 60;
constexpr std::uint32_t kDeleted = 100;
constexpr std::uint32_t kSingleDelete = 50;

// Songs s1 to s1400 in slots 1 to 1400; playlist k (slots 1401 to 1405) holds songs k, k+5, ...,
// 60 of them, so the songs 1 to 100 have 100 entries among the five.
std::shared_ptr<sim::Player> library_player()
{
    auto player = std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    for (std::uint32_t n = 1; n <= kSongs; ++n)
        player->seed(0, sim::song(static_cast<std::uint16_t>(n), n, fmt::format("s{}", n)));
    for (std::uint32_t k = 1; k <= kPlaylists; ++k) {
        std::vector<core::PlaylistEntry> entries;
        for (std::uint32_t m = 0; m < kEntriesPerPlaylist; ++m)
            entries.push_back({k + kPlaylists * m + core::kRioNumInternalOffset, {0, 0, 0}});
        player->seed(0, sim::playlist(static_cast<std::uint16_t>(kSongs + k), kSongs + k,
                                      fmt::format("List {}", k), entries));
    }
    return player;
}

// A folder holding the songs that stay, so a run deletes s1 to s100 and uploads nothing.
fs::path sync_folder(fs::path const& root)
{
    auto folder = root / "music";
    fs::create_directories(folder);
    for (std::uint32_t n = kDeleted + 1; n <= kSongs; ++n)
        std::ofstream(folder / fmt::format("s{}.mp3", n));
    return folder;
}

std::string add_rule(Session& session, fs::path const& folder)
{
    session.ok("add_sync_rule", ordered_json{{"localPath", folder.string()}, {"memUnit", 0}}.dump());
    return session.ok("list_sync_rules").back()["id"].get<std::string>();
}

std::string run_args(std::string const& id)
{
    return ordered_json{{"ruleId", id}}.dump();
}

// The commands with the library player open on a simulated bus.
struct SimulatedSession {
    std::shared_ptr<sim::Player> player = library_player();
    sim::SimulatedUsbHost bus;
    Session session;

    SimulatedSession()
    {
        bus.plug(sim::rio_listing(), player);
        session.context.usb_host = &bus;
        session.ok("open_device");
    }
};

void simulated_wire_costs(fs::path const& root)
{
    {
        SimulatedSession opened;
        opened.player->clear_trace();
        opened.session.ok("delete_song", fmt::format(R"({{"fileNo": {}, "memUnit": 0}})", kSingleDelete));
        print("one delete_song (a song named once in one of the 5 playlists)",
              wire_of(opened.player->trace()));
    }
    {
        SimulatedSession opened;
        auto const id = add_rule(opened.session, sync_folder(root));
        opened.player->clear_trace();
        opened.session.ok("list_playlists", R"({"memUnit": 0})");
        auto const listing = wire_of(opened.player->trace());
        opened.player->clear_trace();
        auto const answer = opened.session.ok("run_sync", run_args(id));
        auto const run = wire_of(opened.player->trace());
        std::cout << fmt::format("sync run: {} deleted, {} errors\n", answer["deleted"].size(),
                                 answer["errors"].size());
        print("sync run, the unit's listing", listing);
        print("sync run, its delete phase (the run less the listing)", run - listing);
    }
}

// The window's batch delete: 240 neighbouring songs of an SD card holding 310, with 70 songs and a
// playlist naming ten of the card's songs in the internal memory.
constexpr std::uint32_t kCardSongs = 310;
constexpr std::uint32_t kInternalSongs = 70;
constexpr std::uint32_t kBatchFirst = 31;
constexpr std::uint32_t kBatchSize = 240;

std::shared_ptr<sim::Player> card_player()
{
    auto player = std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    for (std::uint32_t n = 1; n <= kInternalSongs; ++n)
        player->seed(0, sim::song(static_cast<std::uint16_t>(n), n, fmt::format("i{}", n)));
    std::vector<core::PlaylistEntry> entries;
    for (std::uint32_t n = 1; n <= kCardSongs; n += kCardSongs / 10)
        entries.push_back({n, {0, 0, 0}});
    player->seed(0, sim::playlist(kInternalSongs + 1, kInternalSongs + 1, "Card mix", entries));
    for (std::uint32_t n = 1; n <= kCardSongs; ++n)
        player->seed(1, sim::song(static_cast<std::uint16_t>(n), n, fmt::format("c{}", n)));
    return player;
}

// The batch as the page sends it: each song as its listing showed it.
std::string batch_args(Session& session)
{
    auto songs = ordered_json::array();
    for (auto const& song : session.ok("list_songs", R"({"memUnit": 1})")) {
        auto const file_no = song["file_no"].get<std::uint32_t>();
        if (file_no < kBatchFirst || file_no >= kBatchFirst + kBatchSize) continue;
        songs.push_back({{"fileNo", file_no},
                         {"memUnit", 1},
                         {"name", song["name"]},
                         {"title", song["title"]},
                         {"size", song["size"]}});
    }
    return ordered_json{{"songs", songs}}.dump();
}

// `singles` delete_song calls, one song each, as the page sent a batch before.
BatchFigures one_by_one(Session& session, sim::Player& player, std::uint32_t singles)
{
    BatchFigures figures;
    for (std::uint32_t n = kBatchFirst; n < kBatchFirst + singles; ++n) {
        timed(session, player, "delete_song", fmt::format(R"({{"fileNo": {}, "memUnit": 1}})", n), figures);
        ++figures.done;
    }
    return figures;
}

BatchFigures together(Session& session, sim::Player& player)
{
    return in_one_call(session, player, "delete_song", batch_args(session));
}

void print_batch(std::string_view where, std::string_view what, BatchFigures const& figures)
{
    bench::print_batch(where, what, "deleted", figures);
}

void simulated_batch_delete()
{
    bench::simulated_both_ways(
        "deleted", card_player, "240 delete_song calls",
        [](Session& session, sim::Player& player) { return one_by_one(session, player, kBatchSize); },
        "one delete_song with the 240 songs", together);
}

#ifdef SABLO_BENCH_WITH_EMULATED_BUS
// Polls the device slot from its own thread and notes each stretch in which it found it taken.
class HoldWatch {
public:
    explicit HoldWatch(core::DeviceSlot& slot) : slot_(slot), thread_([this] { watch(); }) {}
    ~HoldWatch()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<Clock::duration> const& stretches() const { return stretches_; }

private:
    void watch()
    {
        bool held = false;
        Clock::time_point since{};
        while (!stop_) {
            auto const now = Clock::now();
            auto lock = slot_.try_lock();
            if (lock && held) {
                stretches_.push_back(now - since);
                held = false;
            } else if (!lock && !held) {
                since = now;
                held = true;
            }
        }
    }

    core::DeviceSlot& slot_;
    std::atomic<bool> stop_ = false;
    std::vector<Clock::duration> stretches_;
    std::thread thread_;
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void emulated_hold(fs::path const& root)
{
    emu::EmulatedBus bus;
    if (!bus.visible_here()) {
        std::cout << "emulated bus: run under umockdev-wrapper for the hold figures\n";
        return;
    }
    // a data folder of its own: the simulated run's rule for unit 0 would refuse this one
    ::setenv("XDG_DATA_HOME", (root / "emulated-data").c_str(), 1);
    auto const player = library_player();
    bus.add_device(emu::rio_player_spec(), emu::player_function(player));
    usb::LibusbHost host;
    Session session;
    session.context.usb_host = &host;
    session.ok("open_device");
    auto const id = add_rule(session, sync_folder(root / "emulated"));

    std::vector<Clock::duration> stretches;
    auto const start = Clock::now();
    {
        HoldWatch watch(*session.context.state.device);
        session.ok("run_sync", run_args(id));
        stretches = watch.stretches();
    }
    auto const whole = Clock::now() - start;
    // The first stretch is the run's listing of the unit; what follows is its delete phase.
    std::cout << fmt::format(
        "emulated bus: run of {} deletes took {:.0f} ms; the player was held in {} stretches\n", kDeleted,
        ms(whole), stretches.size());
    if (stretches.empty()) return;
    std::cout << fmt::format("  listing: {:.0f} ms\n", ms(stretches.front()));
    std::vector<Clock::duration> deletes(stretches.begin() + 1, stretches.end());
    if (deletes.empty()) return;
    Clock::duration total{};
    for (auto const d : deletes)
        total += d;
    auto const longest = *std::max_element(deletes.begin(), deletes.end());
    std::cout << fmt::format(
        "  delete phase: {} stretches, {:.0f} ms held in all, longest {:.0f} ms, last {:.0f} ms\n",
        deletes.size(), ms(total), ms(longest), ms(deletes.back()));
}

// The window's batch delete on the emulated bus. One song at a time costs about a second each:
// SABLO_DELETE_BENCH_SINGLES says how many of the 240 to time that way (5 unless given).
void emulated_batch_delete()
{
    emu::EmulatedBus bus;
    if (!bus.visible_here()) return;
    std::uint32_t singles = 5;
    if (auto const* given = std::getenv("SABLO_DELETE_BENCH_SINGLES"))
        singles =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)), kBatchSize);
    auto const before = card_player();
    auto const after = card_player();
    auto const first = bus.add_device(emu::rio_player_spec(), emu::player_function(before));
    usb::LibusbHost host;
    {
        Session session;
        session.context.usb_host = &host;
        session.ok("open_device");
        print_batch("emulated bus", fmt::format("{} of the 240 as delete_song calls", singles),
                    one_by_one(session, *before, singles));
        session.ok("close_device");
    }
    bus.unplug(first);
    bus.add_device(emu::rio_player_spec(), emu::player_function(after));
    Session session;
    session.context.usb_host = &host;
    session.ok("open_device");
    print_batch("emulated bus", "one delete_song with the 240 songs", together(session, *after));
}
#endif

}   // namespace

int main()
{
    auto const root = fs::temp_directory_path() / fmt::format("sablo-delete-bench-{}", ::getpid());
    fs::create_directories(root);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    simulated_wire_costs(root / "simulated");
    simulated_batch_delete();
#ifdef SABLO_BENCH_WITH_EMULATED_BUS
    emulated_hold(root);
    emulated_batch_delete();
#endif
    fs::remove_all(root);
}
