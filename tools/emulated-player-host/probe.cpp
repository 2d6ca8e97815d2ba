// Talks to a player through the default libusb host, to check that a child of
// sablo-emulated-player-host sees it:
//   emulated-player-probe list           devices, then the songs of the internal memory
//   emulated-player-probe speed MIB      upload and download rates of a MIB-mebibyte file
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/handshake.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/test/run.hpp"
#include "sablo/usb/usb_host.hpp"

namespace {

using namespace sablo;

using test::run;

void list(core::Transport& transport)
{
    for (auto const& file : run(core::list_files(transport, 0)))
        fmt::print("song {} \"{}\" {} bytes\n", file.file_no, file.title, file.size);
}

void speed(core::Transport& transport, std::size_t mebibytes)
{
    std::vector<std::uint8_t> data(mebibytes << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    core::RioFile header;
    header.name = "speed.bin";
    header.title = "speed";
    header.size = static_cast<std::uint32_t>(data.size());
    header.type = core::kTypeMpg3;

    using Clock = std::chrono::steady_clock;
    auto const mib_per_second = [&](Clock::duration took) {
        return static_cast<double>(mebibytes) / std::chrono::duration<double>(took).count();
    };
    auto const start = Clock::now();
    auto const file_no = run(core::upload_file(transport, 0, data, header));
    auto const uploaded = Clock::now();
    auto const back = run(core::download_file(transport, 0, file_no));
    auto const downloaded = Clock::now();
    run(core::delete_file(transport, 0, file_no));
    // The upload's time includes the slot scan that finds the new file's number.
    fmt::print("upload {:.1f} MiB/s, download {:.1f} MiB/s, {}\n", mib_per_second(uploaded - start),
               mib_per_second(downloaded - uploaded), back.data == data ? "data intact" : "DATA DIFFERS");
    if (back.data != data) std::exit(1);
}

}   // namespace

int main(int argc, char** argv)
{
    std::string_view const mode = argc > 1 ? argv[1] : "list";
    try {
        // Nothing here drives the event loop's timers: the claim retry pauses just sleep.
        core::ScopedPauseHook sleep_instead(
            [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
        auto& host = usb::default_usb_host();
        for (auto const& d : run(host.enumerate_usb_devices()))
            fmt::print("device {:04x}:{:04x} \"{}\" \"{}\"\n", d.vendor_id, d.product_id, d.manufacturer,
                       d.product);
        auto transport = run(host.open_rio_device());
        run(core::init_device(*transport));
        if (mode == "speed")
            speed(*transport, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16);
        else
            list(*transport);
    } catch (std::exception const& e) {
        std::fflush(stdout);
        fmt::print(stderr, "emulated-player-probe: {}\n", e.what());
        return 1;
    }
    return 0;
}
