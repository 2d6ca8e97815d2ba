// Puts an emulated Rio player on a umockdev bus and runs a program against it:
//   sablo-emulated-player-host [--fixture FILE] [--product-id 0x5006] [--only-program] [--silent]
//                              [--hold-upload-after-blocks N] [--dump-state FILE] -- PROGRAM [ARGS...]
// The program runs unmodified, with umockdev's preload library in its environment, and sees the
// player through libusb as if it were plugged in. SIGUSR1 to the host pulls the player out,
// SIGUSR2 plugs it back in. With --hold-upload-after-blocks, the upload that sends the Nth block
// waits for that block's acknowledgement until the player is pulled out ("upload held" on standard
// error says when). Exits with the program's status; with --dump-state, the player's stored files
// are written to FILE as JSON once the program has ended.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "sablo/emu/emulated_bus.hpp"
#include "sablo/emu/holding_function.hpp"
#include "sablo/emu/player_function.hpp"
#include "sablo/sim/player.hpp"
#include "state_dump.hpp"

extern char** environ;

namespace {

constexpr char const* kUsage =
    "usage: sablo-emulated-player-host [--fixture FILE] [--product-id 0x5006] [--only-program] [--silent]\n"
    "                                  [--hold-upload-after-blocks N] [--dump-state FILE] -- PROGRAM "
    "[ARGS...]\n";

struct Options {
    std::string fixture;
    std::string dump_state;
    std::uint16_t product_id = 0x5006;
    bool only_program = false;
    bool silent = false;
    int hold_after_blocks = 0;   // 0: no hold
    std::vector<char*> command;
};

[[noreturn]] void usage(char const* problem)
{
    std::fprintf(stderr, "sablo-emulated-player-host: %s\n%s", problem, kUsage);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view const arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if ((arg == "--fixture" || arg == "--product-id" || arg == "--dump-state" ||
             arg == "--hold-upload-after-blocks") &&
            i + 1 >= argc)
            usage("an option lacks its value");
        if (arg == "--only-program") {
            options.only_program = true;
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--fixture") {
            options.fixture = argv[++i];
        } else if (arg == "--dump-state") {
            options.dump_state = argv[++i];
        } else if (arg == "--product-id") {
            char* end = nullptr;
            auto const value = std::strtoul(argv[++i], &end, 0);
            if (*end != '\0' || value > 0xFFFF) usage("--product-id takes a 16-bit number");
            options.product_id = static_cast<std::uint16_t>(value);
        } else if (arg == "--hold-upload-after-blocks") {
            char* end = nullptr;
            auto const value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 1'000'000)
                usage("--hold-upload-after-blocks takes a number of blocks from 1");
            options.hold_after_blocks = static_cast<int>(value);
        } else {
            usage("unknown option");
        }
    }
    for (; i < argc; ++i)
        options.command.push_back(argv[i]);
    if (options.command.empty()) usage("no program to run");
    options.command.push_back(nullptr);
    return options;
}

// A hung player: it is listed and can be opened, and then takes every transfer and never ends it.
class SilentFunction final : public sablo::emu::UsbFunction {
public:
    sablo::emu::Answer control(sablo::emu::SetupPacket const&, std::span<std::uint8_t const>) override
    {
        return std::nullopt;
    }
    sablo::emu::Answer bulk_out(std::uint8_t, std::span<std::uint8_t const>) override { return std::nullopt; }
    sablo::emu::Answer bulk_in(std::uint8_t, std::size_t) override { return std::nullopt; }
};

std::vector<std::string> split_preload(std::string_view list)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto const end = std::min(list.find_first_of(": ", start), list.size());
        if (end > start) entries.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

std::string with_asan_order_relaxed(char const* options)
{
    // A sanitizer build must not insist on coming first when the preload does.
    std::string text = options && *options ? std::string(options) + ":" : std::string();
    return text + "verify_asan_link_order=0";
}

// umockdev builds the "add" and "remove" events by reading the emulated sysfs, which only a
// process under its preload sees: the host starts itself again under the preload.
void run_under_preload(char** argv)
{
    auto const* asan = std::getenv("ASAN_OPTIONS");
    if (!asan || !std::string_view(asan).ends_with("verify_asan_link_order=0"))
        setenv("ASAN_OPTIONS", with_asan_order_relaxed(asan).c_str(), 1);
    auto const* current = std::getenv("LD_PRELOAD");
    auto const entries = split_preload(current ? current : "");
    if (std::find(entries.begin(), entries.end(), sablo::emu::kPreloadLibrary) != entries.end()) return;
    std::string preload = sablo::emu::kPreloadLibrary;
    if (current && *current) preload += fmt::format(":{}", current);
    setenv("LD_PRELOAD", preload.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("sablo-emulated-player-host: cannot start itself under the preload");
    std::exit(2);
}

// The host's environment (UMOCKDEV_DIR now names the bus, LD_PRELOAD holds the preload), with a
// small library ahead of umockdev's that keeps device files the bus lacks away from it
// (preload_dev_files.c). With only_program, another takes the preload out of the program's
// environment once it has loaded, so only the program itself sees the bus. The preload's table of
// open files overflows on a sound server's client, so the program's audio goes to SDL's silent
// output unless the caller picked one.
std::vector<std::string> child_environment(bool only_program)
{
    std::vector<std::string> entries;
    if (!std::getenv("SDL_AUDIODRIVER")) entries.emplace_back("SDL_AUDIODRIVER=dummy");
    std::vector<std::string> preload{SABLO_PRELOAD_DEV_FILES, sablo::emu::kPreloadLibrary};
    if (only_program) preload.emplace_back(SABLO_PRELOAD_ONCE);
    for (char** entry = environ; *entry; ++entry) {
        std::string_view const text = *entry;
        if (text.starts_with("LD_PRELOAD=")) {
            for (auto& library : split_preload(text.substr(11)))
                if (library != sablo::emu::kPreloadLibrary && library != SABLO_PRELOAD_DEV_FILES)
                    preload.push_back(std::move(library));
        } else {
            entries.emplace_back(text);
        }
    }
    entries.push_back(fmt::format("LD_PRELOAD={}", fmt::join(preload, ":")));
    return entries;
}

// What the host does with a signal while the program runs.
enum class Action { forward, unplug, replug, child_ended };

Action action_for(int signal)
{
    switch (signal) {
        case SIGUSR1:
            return Action::unplug;
        case SIGUSR2:
            return Action::replug;
        case SIGCHLD:
            return Action::child_ended;
        default:
            return Action::forward;
    }
}

}   // namespace

int main(int argc, char** argv)
{
    auto options = parse(argc, argv);
    run_under_preload(argv);

    // The signals are taken one at a time on this thread, never by umockdev's worker thread:
    // blocked before that thread exists, so it inherits the mask.
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD})
        sigaddset(&handled, signal);
    sigset_t original;
    pthread_sigmask(SIG_BLOCK, &handled, &original);

    std::shared_ptr<sablo::sim::Player> player;
    try {
        player = options.fixture.empty()
                     ? std::make_shared<sablo::sim::Player>()
                     : std::shared_ptr<sablo::sim::Player>(sablo::sim::load_fixture(options.fixture));
    } catch (std::exception const& e) {
        std::fprintf(stderr, "sablo-emulated-player-host: %s\n", e.what());
        return 2;
    }
    sablo::emu::EmulatedBus bus;
    std::shared_ptr<sablo::emu::UsbFunction> function;
    if (options.silent) {
        function = std::make_shared<SilentFunction>();
    } else if (options.hold_after_blocks > 0) {
        auto holding = std::make_shared<sablo::emu::HoldingFunction>(sablo::emu::player_function(player));
        holding->hold_after_blocks(options.hold_after_blocks,
                                   [] { std::fprintf(stderr, "sablo-emulated-player-host: upload held\n"); });
        function = std::move(holding);
    } else {
        function = sablo::emu::player_function(player);
    }
    auto const sysfs = bus.add_device(sablo::emu::rio_player_spec(options.product_id), std::move(function));

    // Everything the child needs is built before fork: only exec-safe calls may follow it in a
    // process that already runs umockdev's worker thread.
    auto const environment = child_environment(options.only_program);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto const& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t const pid = fork();
    if (pid < 0) {
        std::perror("sablo-emulated-player-host: fork");
        return 2;
    }
    if (pid == 0) {
        pthread_sigmask(SIG_SETMASK, &original, nullptr);
        // The preload sleeps briefly after every ioctl; a finer timer slack makes that sleep short.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        execvpe(options.command[0], options.command.data(), envp.data());
        std::fprintf(stderr, "sablo-emulated-player-host: cannot run %s: %s\n", options.command[0],
                     std::strerror(errno));
        _exit(127);
    }

    int status = 0;
    bool plugged = true;
    for (;;) {
        int const signal = sigwaitinfo(&handled, nullptr);
        if (signal < 0) continue;   // EINTR
        auto const action = action_for(signal);
        if (action == Action::child_ended) {
            if (waitpid(pid, &status, WNOHANG) == pid) break;
        } else if (action == Action::unplug && plugged) {
            bus.unplug(sysfs);
            plugged = false;
            std::fprintf(stderr, "sablo-emulated-player-host: player unplugged\n");
        } else if (action == Action::replug && !plugged) {
            bus.replug(sysfs);
            plugged = true;
            std::fprintf(stderr, "sablo-emulated-player-host: player plugged in\n");
        } else if (action == Action::forward) {
            // A stop request for the host is meant for the program it runs.
            kill(pid, signal);
        }
    }

    for (auto const& violation : player->violations())
        std::fprintf(stderr, "sablo-emulated-player-host: protocol violation: %s\n", violation.c_str());
    if (!options.dump_state.empty()) {
        try {
            sablo::emu_host::dump_state(*player, options.dump_state);
        } catch (std::exception const& e) {
            std::fprintf(stderr, "sablo-emulated-player-host: %s\n", e.what());
            return 2;
        }
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
