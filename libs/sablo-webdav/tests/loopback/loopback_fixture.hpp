/*
 * Provides what the loopback tests share: a server on a free local port over a simulated player, a
 * blocking HTTP client, and a runner for external programs. A test builds the share, seeds it if
 * needed and calls start(), then opens clients on its port or hands its URL to a program. Paths
 * are written plainly in the tests and percent-encoded just before they go out.
 */
#pragma once
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "run_program.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/test/run.hpp"
#include "sablo/webdav/server.hpp"
#include "share_fixture.hpp"

namespace sablo::test {

namespace http = boost::beast::http;

// Binding to port 0 lets the kernel pick an unused port. The probe closes on return, which leaves
// the number for the server to bind.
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
        // isalnum is undefined for negative values, and bytes of UTF-8 text are negative where
        // char is signed. The cast also gives two hex digits per byte: 歌 becomes %E6%AD%8C, and
        // "R&B" becomes "R%26B".
        auto const c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            out.push_back(ch);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

struct Finished {
    // Stays -1 when the program could not be started, which no real exit status can be.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a program without a shell, capturing both outputs; a program that cannot be started says
// so in err.
inline Finished run_program(std::vector<std::string> const& argv, std::filesystem::path const& cwd = {})
{
    Finished finished;
    try {
        auto run = webdav::run_program(argv, cwd);
        // A program killed by a signal has no exit status, so it gets the shell's convention:
        // signal 9 gives 137.
        finished.exit_code =
            WIFEXITED(run.wait_status) ? WEXITSTATUS(run.wait_status) : 128 + WTERMSIG(run.wait_status);
        finished.out = std::move(run.standard_output);
        finished.err = std::move(run.standard_error);
    } catch (std::system_error const&) {
        finished.err = "cannot start " + argv[0];
    }
    return finished;
}

// The server on a free loopback port over a simulated player.
struct LoopbackShare : Share {
    explicit LoopbackShare(webdav::SlowBodyRule slow_body = {}, webdav::ShareBounds bounds = {})
        : server(port, slow_body, bounds)
    {}

    // Must stay declared before the server: members are initialised in declaration order, and the
    // server's constructor takes this value.
    std::uint16_t port = free_port();
    webdav::WebDavServer server;

    // The player is opened before the server starts, because start() throws when the device is not
    // connected.
    void start()
    {
        tell_changes_to(server.cache());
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
    // Belongs to the connection, not to one call: a read may take in bytes beyond the current
    // answer, and the next read needs them.
    boost::beast::flat_buffer buffer;

    explicit Client(std::uint16_t port) { socket.connect({asio::ip::make_address("127.0.0.1"), port}); }

    void send(std::string const& raw) { asio::write(socket, asio::buffer(raw)); }

    http::response<http::string_body> receive(bool head = false)
    {
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        // An answer to HEAD may announce a Content-Length without sending a body; unless told to
        // skip it, the parser would wait for those bytes.
        parser.skip(head);
        http::read(socket, buffer, parser);
        return parser.release();
    }

    // What the server did within `limit`: answered, or ended the connection without an answer;
    // neither when it stayed silent.
    struct Reply {
        std::optional<http::response<http::string_body>> answer;
        bool ended = false;
    };
    Reply reply_within(std::chrono::milliseconds limit)
    {
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        // Empty until the read's handler has run, which tells silence apart from a read that
        // finished, well or badly.
        std::optional<boost::system::error_code> result;
        http::async_read(socket, buffer, parser,
                         [&result](boost::system::error_code ec, std::size_t) { result = ec; });
        context.restart();
        context.run_for(limit);
        if (!result) {
            // The pending read refers to the local parser and result. It is cancelled and the
            // context run until its handler has finished, so nothing touches them after the
            // return.
            socket.cancel();
            context.restart();
            context.run();
            return {};
        }
        if (*result) return {std::nullopt, true};
        return {parser.release(), false};
    }

    // Sends what it can: a server that refused the body may close before taking all of it.
    void send_ignoring_close(std::string const& raw)
    {
        boost::system::error_code ignored;
        asio::write(socket, asio::buffer(raw), ignored);
    }

    // Each line in `extra` must bring its own CRLF, as in "Depth: 0\r\n", since it is pasted
    // between the Host and Content-Length headers.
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
