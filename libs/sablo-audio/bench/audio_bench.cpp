// The audio preview's costs, printed as figures:
//  1. CPU time per second of audio for a 128 kbit/s stereo MP3 played by StreamPlayer to SDL's
//     disk output, beside Debian's `mpg123 -q -w /dev/null` decoding the same file in the same run;
//  2. the time from play_song's answer to the first sound the output writes, through the
//     dispatcher with the simulated player and the real audio thread.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "sablo/audio/audio_thread.hpp"
#include "sablo/audio/stream_player.hpp"
#include "sablo/commands/async_executor.hpp"
#include "sablo/commands/context.hpp"
#include "sablo/commands/dispatcher.hpp"
#include "sablo/commands/event_sink.hpp"
#include "sablo/core/log.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/sim/simulated_usb_host.hpp"

namespace {

using namespace sablo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kSongSeconds = 30.0;
constexpr int kRuns = 3;
constexpr int kLatencyRuns = 20;

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<std::uint8_t> read_bytes(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void run_or_die(std::string const& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU seconds of one `mpg123 -q -w /dev/null FILE` run, its own and its children's.
double mpg123_cpu_seconds(fs::path const& mp3)
{
    pid_t const child = fork();
    if (child == 0) {
        execlp("mpg123", "mpg123", "-q", "-w", "/dev/null", mp3.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "mpg123 failed\n");
        std::exit(1);
    }
    auto const seconds = [](timeval t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Played {
    std::mutex mutex;
    std::condition_variable done;
    bool out = false;
};

// CPU and wall seconds from play to the played-out notice.
std::pair<double, double> stream_player_seconds(std::vector<std::uint8_t> const& song)
{
    Played played;
    audio::StreamPlayer player([&played] {
        std::lock_guard hold(played.mutex);
        played.out = true;
        played.done.notify_all();
    });
    auto const cpu = process_cpu_seconds();
    auto const wall = Clock::now();
    player.play(song);
    std::unique_lock hold(played.mutex);
    played.done.wait(hold, [&] { return played.out; });
    return {process_cpu_seconds() - cpu, std::chrono::duration<double>(Clock::now() - wall).count()};
}

void decoding_cost(fs::path const& folder)
{
    auto const mp3 = folder / "bench.mp3";
    run_or_die(fmt::format("sox -n -r 44100 -c 2 -C 128 '{}' synth {} pinknoise sine 440 2>/dev/null",
                           mp3.string(), kSongSeconds));
    auto const song = read_bytes(mp3);
    std::printf("song: %.0f s, 128 kbit/s stereo 44.1 kHz, %zu bytes\n", kSongSeconds, song.size());

    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    // as fast as the output can take it: the whole run is decoding and conversion
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    std::vector<double> ours, theirs, speed;
    for (int run = 0; run < kRuns; ++run) {
        auto const [cpu, wall] = stream_player_seconds(song);
        ours.push_back(cpu / kSongSeconds * 1000.0);
        speed.push_back(kSongSeconds / wall);
        theirs.push_back(mpg123_cpu_seconds(mp3) / kSongSeconds * 1000.0);
    }
    ::unsetenv("SDL_DISKAUDIODELAY");
    // at the pace of a real output: the output thread sleeps between buffers
    auto const [paced_cpu, paced_wall] = stream_player_seconds(song);
    (void)paced_wall;

    std::printf("\nCPU ms per second of audio (median of %d runs)\n", kRuns);
    std::printf("  StreamPlayer, disk output, no delay   %7.3f   (%.0fx real time)\n", median(ours),
                median(speed));
    std::printf("  mpg123 -q -w /dev/null                %7.3f\n", median(theirs));
    std::printf("  ratio StreamPlayer / mpg123           %7.2f\n", median(ours) / median(theirs));
    std::printf("  StreamPlayer, disk output, real time  %7.3f   (one run)\n",
                paced_cpu / kSongSeconds * 1000.0);
    ::unsetenv("SDL_DISKAUDIOFILE");
}

class Quiet final : public commands::EventSink, public commands::TrayTooltip {
public:
    void emit(std::string_view, std::string) override {}
    void set_tooltip(std::string) override {}
};

// Reads what the disk output writes to a pipe and notes when sound first follows a mark.
class OutputWatch {
public:
    explicit OutputWatch(fs::path fifo) : fifo_(std::move(fifo)), reader_([this] { read(); }) {}
    ~OutputWatch() { reader_.join(); }

    // The first instant after since at which a buffer with sound arrived.
    Clock::time_point first_sound_after(Clock::time_point since)
    {
        std::unique_lock hold(mutex_);
        changed_.wait(hold, [&] { return ended_ || (sound_ && *sound_ >= since); });
        return sound_ && *sound_ >= since ? *sound_ : Clock::time_point{};
    }
    // Waits until a whole buffer of silence has arrived after since.
    void silence_after(Clock::time_point since)
    {
        std::unique_lock hold(mutex_);
        changed_.wait(hold, [&] { return ended_ || silence_ > since; });
    }

private:
    void read()
    {
        int const fd = ::open(fifo_.c_str(), O_RDONLY);
        std::vector<std::uint8_t> buffer(4096);
        for (;;) {
            auto const n = ::read(fd, buffer.data(), buffer.size());
            auto const at = Clock::now();
            std::lock_guard hold(mutex_);
            if (n <= 0) {
                ended_ = true;
                changed_.notify_all();
                break;
            }
            bool const loud = std::any_of(buffer.begin(), buffer.begin() + n, [](auto b) { return b != 0; });
            if (loud && (!sound_ || *sound_ < silence_)) sound_ = at;
            if (!loud) silence_ = at;
            changed_.notify_all();
        }
        ::close(fd);
    }

    fs::path fifo_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> sound_;
    Clock::time_point silence_{};
    bool ended_ = false;
    std::thread reader_;
};

commands::Reply call(commands::Dispatcher& dispatcher, std::string name, std::string args)
{
    std::promise<commands::Reply> reply;
    dispatcher.dispatch(std::move(name), std::move(args),
                        [&reply](commands::Reply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
}

void answer_to_sound(fs::path const& folder)
{
    auto const mp3 = folder / "latency.mp3";
    run_or_die(
        fmt::format("sox -n -r 44100 -c 2 -C 128 '{}' synth 3 sine 440 sine 660 2>/dev/null", mp3.string()));
    auto const fifo = folder / "output.fifo";
    ::mkfifo(fifo.c_str(), 0600);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", fifo.c_str(), 1);

    auto player = std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    sim::SeedFile song;
    song.name = "D:\\latency.mp3";
    song.title = "latency";
    song.content = read_bytes(mp3);
    player->seed(0, song);
    sim::SimulatedUsbHost bus;
    bus.plug(sim::rio_listing(), player);

    // the watch goes last: its reader ends when the audio thread, gone with the context, closes the pipe
    OutputWatch watch(fifo);
    Quiet quiet;
    commands::Context context(quiet, quiet);
    context.usb_host = &bus;
    context.audio = audio::start_audio_thread();
    std::vector<double> latencies;
    {
        commands::Dispatcher dispatcher(context);
        call(dispatcher, "open_device", "{}");
        for (int run = 0; run < kLatencyRuns; ++run) {
            call(dispatcher, "stop_audio", "{}");
            watch.silence_after(Clock::now());
            // On a loaded machine the first sound can be written before the answer reaches this
            // thread: waiting for sound after the answer would then wait for ever. That run's
            // figure comes out negative.
            auto const asked = Clock::now();
            auto const reply = call(dispatcher, "play_song", R"({"fileNo": 1, "memUnit": 0})");
            auto const answered = Clock::now();
            if (!reply.ok) {
                std::fprintf(stderr, "play_song: %s\n", reply.value.c_str());
                std::exit(1);
            }
            auto const sound = watch.first_sound_after(asked);
            latencies.push_back(std::chrono::duration<double, std::milli>(sound - answered).count());
        }
        call(dispatcher, "stop_audio", "{}");
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "\nplay_song answer to the first sound written, %d runs, ms (the output moves in 23 ms buffers)\n",
        kLatencyRuns);
    std::printf("  min %.1f   median %.1f   max %.1f\n", latencies.front(), median(latencies),
                latencies.back());
    std::fflush(stdout);
}

}   // namespace

int main()
{
    core::install_log_filter("error", "never");
    commands::start_async_executor();
    auto const folder = fs::temp_directory_path() / fmt::format("sablo-audio-bench-{}", ::getpid());
    fs::create_directories(folder);
    decoding_cost(folder);
    std::fflush(stdout);
    answer_to_sound(folder);
    fs::remove_all(folder);
    // the audio thread and its output end with the process
    std::_Exit(0);
}
