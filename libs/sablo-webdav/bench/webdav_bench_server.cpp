// Serves the share on 127.0.0.1:<port> over an in-process simulated player (no USB latency):
// unit 0 holds 3,000 songs "song-0001.mp3" …, unit 1 one 8 MiB song "big.mp3". Prints "ready",
// then serves until its standard input closes. An optional second argument gives unit 0's size
// in MiB (default 128); a third, "closed", serves with no player open, "nocard" without an SD card,
// and "song60" with a 60 MB song "big60.mp3" on the SD card beside "big.mp3" ("song60-unbounded":
// the same with no bound on the answers held, as the share was before it had one).
#include <cstdio>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "sablo/core/device_slot.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/sim/seed_files.hpp"
#include "sablo/webdav/server.hpp"

namespace {

using namespace sablo;

asio::awaitable<void> put_player(core::DeviceSlot& device, std::shared_ptr<sim::Player> player)
{
    auto lock = co_await device.lock();
    lock.replace(player ? sim::make_transport(std::move(player)) : nullptr);
}

void place(core::DeviceSlot& device, std::shared_ptr<sim::Player> player)
{
    asio::io_context context;
    auto done = asio::co_spawn(context, put_player(device, std::move(player)), asio::use_future);
    context.run();
    done.get();
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s PORT [INTERNAL_MIB [closed|nocard|song60|song60-unbounded]]\n",
                     argv[0]);
        return 2;
    }
    auto const port = static_cast<std::uint16_t>(std::stoi(argv[1]));
    core::ScopedPauseHook no_waits{[](std::chrono::milliseconds) {}};
    bool const closed = argc == 4 && std::string(argv[3]) == "closed";
    bool const no_card = argc == 4 && std::string(argv[3]) == "nocard";
    bool const unbounded = argc == 4 && std::string(argv[3]) == "song60-unbounded";
    bool const song60 = unbounded || (argc == 4 && std::string(argv[3]) == "song60");
    auto const internal_total =
        argc >= 3 ? static_cast<std::uint32_t>(std::stoul(argv[2])) << 20 : sim::kDefaultTotal;
    auto player = std::make_shared<sim::Player>(internal_total, no_card ? 0 : sim::kDefaultTotal);
    for (std::uint16_t i = 1; i <= 3000; ++i)
        player->seed(0, sim::song(i, i, fmt::format("song-{:04}", i), 1024));
    if (!no_card) player->seed(1, sim::song(1, 5000, "big", 8u << 20));
    if (song60) player->seed(1, sim::song(2, 5001, "big60", 60'000'000));

    auto device = std::make_shared<core::DeviceSlot>();
    place(*device, player);
    webdav::ShareBounds bounds;
    if (unbounded) bounds.answers = std::uint64_t{1} << 40;
    webdav::WebDavServer server(port, {}, bounds);
    server.start(device);
    // the share starts only with a player; closing it afterwards is what an unplug does
    if (closed) place(*device, nullptr);
    std::cout << "ready" << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    server.stop();
    return 0;
}
