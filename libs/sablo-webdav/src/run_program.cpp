/*
 * Starts a program with its outputs tied to two pipes, collects both until they end, then reaps
 * it. The order matters: the parent gives up its write ends after the spawn and before reading,
 * and waits for the exit only once the pipes are drained. Pipe owns its descriptors, so they are
 * closed on a throw too.
 */
#include "run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "sablo/core/platform.hpp"

extern char** environ;

namespace sablo::webdav {
namespace {

class Pipe {
public:
    Pipe()
    {
        if (core::pipe_closed_on_exec(ends_.data()) != 0)
            throw std::system_error(errno, std::system_category());
    }
    ~Pipe()
    {
        close_read();
        close_write();
    }
    Pipe(Pipe const&) = delete;
    Pipe& operator=(Pipe const&) = delete;
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_read() { close_end(0); }
    void close_write() { close_end(1); }

private:
    void close_end(int i)
    {
        // The exchange leaves -1 behind, so the destructor skips an end already closed by hand.
        if (ends_[i] >= 0) ::close(std::exchange(ends_[i], -1));
    }
    std::array<int, 2> ends_{-1, -1};
};

// Both outputs are read to their end while the program runs, so neither pipe fills and stalls it.
void read_outputs(Pipe const& out, Pipe const& err, FinishedProgram& finished)
{
    std::array<pollfd, 2> watched{{{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}}};
    std::array<std::string*, 2> const sinks{&finished.standard_output, &finished.standard_error};
    std::array<char, 4096> chunk{};
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            // A hang-up sets `revents` without POLLIN, so any event leads to a read, which then
            // returns the remaining bytes or 0.
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            auto const n = ::read(watched[i].fd, chunk.data(), chunk.size());
            if (n > 0)
                sinks[i]->append(chunk.data(), static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                watched[i].fd = -1;
        }
    }
}

}   // namespace

FinishedProgram run_program(std::vector<std::string> const& argv, std::filesystem::path const& working_folder)
{
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made on 1 and 2 stay open across exec, whatever close-on-exec flag the pipe's own
    // ends carry.
    posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write_end(), 2);
    if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int const spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno.
    if (spawned != 0) throw std::system_error(spawned, std::system_category());
    // While the parent held a write end, the reads would never see end of file and read_outputs
    // would not return.
    out.close_write();
    err.close_write();

    FinishedProgram finished;
    read_outputs(out, err, finished);
    // A signal may interrupt the wait; repeating it keeps the child from being left unreaped.
    while (::waitpid(pid, &finished.wait_status, 0) < 0)
        if (errno != EINTR) throw std::system_error(errno, std::system_category());
    return finished;
}

}   // namespace sablo::webdav
