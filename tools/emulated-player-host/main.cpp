// Puts an emulated Rio player on a umockdev bus and runs a program against it:
//   sablo-emulated-player-host [--fixture FILE] [--product-id 0x5006] -- PROGRAM [ARGS...]
// The program runs unmodified, with umockdev's preload library in its environment, and sees the
// player through libusb as if it were plugged in. Exits with the program's status.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "sablo/emu/emulated_bus.hpp"
#include "sablo/emu/player_function.hpp"
#include "sablo/sim/player.hpp"

extern char** environ;

namespace {

volatile std::sig_atomic_t child_pid = 0;

// A stop request for the host is meant for the program it runs.
void forward_signal(int signal)
{
    if (child_pid > 0) kill(child_pid, signal);
}

struct Options {
    std::string fixture;
    std::uint16_t product_id = 0x5006;
    std::vector<char*> command;
};

[[noreturn]] void usage(char const* problem)
{
    std::fprintf(
        stderr,
        "sablo-emulated-player-host: %s\n"
        "usage: sablo-emulated-player-host [--fixture FILE] [--product-id 0x5006] -- PROGRAM [ARGS...]\n",
        problem);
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
        if ((arg == "--fixture" || arg == "--product-id") && i + 1 >= argc)
            usage("an option lacks its value");
        if (arg == "--fixture") {
            options.fixture = argv[++i];
        } else if (arg == "--product-id") {
            char* end = nullptr;
            auto const value = std::strtoul(argv[++i], &end, 0);
            if (*end != '\0' || value > 0xFFFF) usage("--product-id takes a 16-bit number");
            options.product_id = static_cast<std::uint16_t>(value);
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

// The host's environment (UMOCKDEV_DIR now names the bus) with the preload library in front.
// A sanitizer build must then not insist on coming first itself.
std::vector<std::string> child_environment()
{
    std::vector<std::string> entries;
    std::string preload = std::string("LD_PRELOAD=") + sablo::emu::kPreloadLibrary;
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (char** entry = environ; *entry; ++entry) {
        std::string_view const text = *entry;
        if (text.starts_with("LD_PRELOAD=")) {
            if (text.size() > 11) preload += fmt::format(":{}", text.substr(11));
        } else if (text.starts_with("ASAN_OPTIONS=")) {
            if (text.size() > 13) asan = fmt::format("{}:verify_asan_link_order=0", text);
        } else {
            entries.emplace_back(text);
        }
    }
    entries.push_back(std::move(preload));
    entries.push_back(std::move(asan));
    return entries;
}

}   // namespace

int main(int argc, char** argv)
{
    auto options = parse(argc, argv);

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
    bus.add_device(sablo::emu::rio_player_spec(options.product_id), sablo::emu::player_function(player));

    // Everything the child needs is built before fork: only exec-safe calls may follow it in a
    // process that already runs umockdev's worker thread.
    auto const environment = child_environment();
    std::vector<char*> envp;
    for (auto const& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, forward_signal);
    pid_t const pid = fork();
    if (pid < 0) {
        std::perror("sablo-emulated-player-host: fork");
        return 2;
    }
    if (pid == 0) {
        // The preload sleeps briefly after every ioctl; a finer timer slack makes that sleep short.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        execvpe(options.command[0], options.command.data(), envp.data());
        std::fprintf(stderr, "sablo-emulated-player-host: cannot run %s: %s\n", options.command[0],
                     std::strerror(errno));
        _exit(127);
    }
    child_pid = pid;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("sablo-emulated-player-host: waitpid");
            return 2;
        }
    }
    child_pid = 0;

    for (auto const& violation : player->violations())
        std::fprintf(stderr, "sablo-emulated-player-host: protocol violation: %s\n", violation.c_str());
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
