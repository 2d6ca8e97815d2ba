#pragma once
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "sablo/core/device_slot.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/test/run.hpp"
#include "sablo/webdav/server.hpp"
#include "share_fixture.hpp"

extern char** environ;

namespace sablo::test {

namespace http = boost::beast::http;

inline std::uint16_t free_port()
{
    asio::io_context context;
    asio::ip::tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// Percent-encodes every byte outside the unreserved set, keeping "/".
inline std::string encode_path(std::string_view path)
{
    std::string out;
    for (auto const ch : path) {
        auto const c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            out.push_back(ch);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

struct Finished {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a program without a shell, capturing both outputs.
inline Finished run_program(std::vector<std::string> const& argv, std::filesystem::path const& cwd = {})
{
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    EXPECT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    Finished finished;
    int const spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        finished.err = "cannot start " + argv[0];
        return finished;
    }
    std::array<pollfd, 2> watched{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
    std::array<char, 65536> chunk{};
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        if (::poll(watched.data(), 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            auto const n = ::read(watched[i].fd, chunk.data(), chunk.size());
            if (n > 0)
                (i == 0 ? finished.out : finished.err).append(chunk.data(), static_cast<std::size_t>(n));
            else {
                ::close(watched[i].fd);
                watched[i].fd = -1;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    finished.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

// The server on a free loopback port over a simulated player.
struct LoopbackShare : Share {
    std::uint16_t port = free_port();
    webdav::WebDavServer server{port};

    void start()
    {
        open();
        server.start(device);
    }
    std::string base() const { return fmt::format("http://127.0.0.1:{}", port); }
    std::string url(std::string_view path) const { return base() + encode_path(path); }
    std::string host() const { return fmt::format("127.0.0.1:{}", port); }
};

// One blocking HTTP/1.1 client connection.
struct Client {
    asio::io_context context;
    asio::ip::tcp::socket socket{context};
    boost::beast::flat_buffer buffer;

    explicit Client(std::uint16_t port) { socket.connect({asio::ip::make_address("127.0.0.1"), port}); }

    void send(std::string const& raw) { asio::write(socket, asio::buffer(raw)); }

    http::response<http::string_body> receive(bool head = false)
    {
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        parser.skip(head);
        http::read(socket, buffer, parser);
        return parser.release();
    }

    http::response<http::string_body> exchange(std::string const& method, std::string const& host,
                                               std::string const& path, std::string const& extra = {},
                                               std::string const& body = {})
    {
        send(fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n{}Content-Length: {}\r\n\r\n{}", method,
                         encode_path(path), host, extra, body.size(), body));
        return receive(method == "HEAD");
    }
};

}   // namespace sablo::test
