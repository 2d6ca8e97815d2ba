#include "sablo/webdav/mount.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "sablo/text/utf8.hpp"
#include "sablo/webdav/server.hpp"

extern char** environ;

namespace sablo::webdav {
namespace {

struct Finished {
    int wait_status = 0;
    std::string standard_error;
};

class Pipe {
public:
    Pipe()
    {
        if (::pipe2(ends_.data(), O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category());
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
        if (ends_[i] >= 0) ::close(std::exchange(ends_[i], -1));
    }
    std::array<int, 2> ends_{-1, -1};
};

// Standard input from the null device, both outputs captured and read to their end while it runs.
Finished run_program(std::vector<std::string> const& argv)
{
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write_end(), 2);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int const spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::system_error(spawned, std::system_category());
    out.close_write();
    err.close_write();

    Finished finished;
    std::array<pollfd, 2> watched{{{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}}};
    std::array<char, 4096> chunk{};
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            auto const n = ::read(watched[i].fd, chunk.data(), chunk.size());
            if (n > 0) {
                if (i == 1) finished.standard_error.append(chunk.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                watched[i].fd = -1;
            }
        }
    }
    while (::waitpid(pid, &finished.wait_status, 0) < 0)
        if (errno != EINTR) throw std::system_error(errno, std::system_category());
    return finished;
}

std::string fill(std::string_view pattern, std::string_view value)
{
    return fmt::format(fmt::runtime(pattern), value);
}

}   // namespace

MountPlan finder_mount_plan(std::string_view url)
{
    return {{"osascript", "-e", fmt::format("tell application \"Finder\" to mount volume \"{}\"", url)},
            "已在 Finder 中挂载 WebDAV 卷",
            "执行 osascript 失败: {}",
            "Finder 挂载失败: {}"};
}

MountPlan gio_mount_plan(std::string_view address)
{
    return {{"gio", "mount", fmt::format("dav://{}/", address)},
            "已在文件管理器中挂载 WebDAV 卷",
            "执行 gio 失败: {}",
            "文件管理器挂载失败: {}"};
}

MountPlan platform_mount_plan()
{
    auto const address = fmt::format("127.0.0.1:{}", kDefaultPort);
#ifdef __APPLE__
    return finder_mount_plan(fmt::format("http://{}", address));
#else
    return gio_mount_plan(address);
#endif
}

MountResult run_mount(MountPlan const& plan)
{
    Finished finished;
    try {
        finished = run_program(plan.argv);
    } catch (std::system_error const& e) {
        return {false, fill(plan.start_failed, e.code().message())};
    }
    if (WIFEXITED(finished.wait_status) && WEXITSTATUS(finished.wait_status) == 0)
        return {true, plan.mounted};
    return {false, fill(plan.refused, text::lossy_utf8(finished.standard_error))};
}

MountResult mount_webdav()
{
    return run_mount(platform_mount_plan());
}

}   // namespace sablo::webdav
