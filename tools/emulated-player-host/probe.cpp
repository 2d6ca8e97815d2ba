// Talks to a player through the default libusb host, to check that a child of
// sablo-emulated-player-host sees it:
//   emulated-player-probe list           devices, then the songs of the internal memory
//   emulated-player-probe speed MIB      upload and download rates of a MIB-mebibyte file
//   emulated-player-probe forks N        N forks while another thread works on paths; each child
//                                        lists a folder before it ends, as a child does before exec
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

// Whether a child that lists a folder right after the fork always gets through, while another
// thread keeps entering and leaving the preload's path handling.
int forks(long count)
{
    // The preload looks up the C library's functions on their first call, under the loader's own
    // lock (and a sanitizer's): both calls are made once before any fork, so only the path lock is
    // left to meet in the child.
    if (DIR* dir = ::opendir("/proc/self")) ::closedir(dir);
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread busy([&stop, &started] {
        struct stat info {};
        while (!stop.load(std::memory_order_relaxed)) {
            ::stat("/sys/bus/usb/devices", &info);
            started = true;
        }
    });
    while (!started)
        std::this_thread::yield();
    int failed = 0;
    for (long i = 0; i < count && failed == 0; ++i) {
        pid_t const pid = ::fork();
        if (pid < 0) {
            std::perror("fork");
            failed = 1;
            break;
        }
        if (pid == 0) {
            if (DIR* dir = ::opendir("/proc/self")) ::closedir(dir);
            ::_exit(0);
        }
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                fmt::print("child {} of {} stopped before it could end\n", i + 1, count);
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                failed = 1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    stop = true;
    busy.join();
    if (failed == 0) fmt::print("{} forks, every child ended\n", count);
    return failed;
}

}   // namespace

int main(int argc, char** argv)
{
    std::string_view const mode = argc > 1 ? argv[1] : "list";
    if (mode == "forks") return forks(argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000);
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
