/*
 * Runs the WebDAV commands through the dispatcher and checks the share they control with raw HTTP
 * requests over loopback. Each test builds its own fixture on a freshly probed port, seeds the
 * simulated player where it needs songs, then compares command replies, status lines and the
 * player's contents. The server answers on its own thread, so the blocking client can run in the
 * test's thread. Commands and share work on the same device state and exit gate, which is why
 * closing the device or requesting a stop shows in the next HTTP answer.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/test/hooked_link.hpp"

namespace sablo::commands {
namespace {

// Binding to port 0 makes the system pick an unused port. The probe closes on return, which lets
// the server bind that number afterwards.
std::uint16_t free_port()
{
    asio::io_context context;
    asio::ip::tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// The status line of one request to the share.
std::string status_line(std::uint16_t port, std::string const& target, std::string_view method = "GET")
{
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    // The target goes into the request line as it stands, so callers pass it percent-encoded.
    auto const request = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n",
                                     method, target, port);
    asio::write(socket, asio::buffer(request));
    asio::streambuf answer;
    asio::read_until(socket, answer, "\r\n");
    std::string line;
    // getline stops at the \n and drops it but keeps the \r before it, hence the \r at the end of
    // each expected status line.
    std::getline(std::istream(&answer) >> std::noskipws, line);
    return line;
}

// The port is initialised before the constructor body runs, so the server and url() agree on it.
struct WebDavCommands : test::PlayerCommands {
    std::uint16_t port = free_port();
    WebDavCommands() { context.webdav = std::make_unique<webdav::WebDavServer>(port); }
    std::string url() const { return fmt::format("http://127.0.0.1:{}", port); }
};

TEST(WebDavCommandsTest, StartStopAndStatusThroughTheDispatcher)
{
    WebDavCommands share;
    EXPECT_EQ(share.ok_text("get_webdav_status"), R"({"type":"stopped"})");
    EXPECT_EQ(share.err("start_webdav"), "设备未连接，无法启动 WebDAV");
    EXPECT_EQ(share.ok_text("get_webdav_status"), R"({"type":"stopped"})");

    share.player->seed(0, test::song(1, 1, "Intro"));
    share.open();
    EXPECT_EQ(share.ok("start_webdav"), share.url());
    EXPECT_EQ(share.ok_text("get_webdav_status"),
              fmt::format(R"({{"type":"running","addr":"{}"}})", share.url()));
    EXPECT_EQ(share.err("start_webdav"), "WebDAV 服务器已在运行");

    // the share uses whatever player the device commands opened or closed since
    EXPECT_EQ(status_line(share.port, "/%E6%AD%8C%E6%9B%B2/%E5%86%85%E7%BD%AE%E5%AD%98%E5%82%A8/Intro.mp3"),
              "HTTP/1.1 200 OK\r");
    // The server keeps running without a device: the next request gets a 503, not a refused
    // connection.
    share.ok("close_device");
    EXPECT_EQ(status_line(share.port, "/"), "HTTP/1.1 503 Service Unavailable\r");

    EXPECT_EQ(share.ok_text("stop_webdav"), "null");
    EXPECT_EQ(share.ok_text("get_webdav_status"), R"({"type":"stopped"})");
    EXPECT_EQ(share.ok_text("stop_webdav"), "null");
}

// The call and its label are taken by value because they must live in the coroutine's frame until
// it resumes; `order` is a reference and has to outlive the run. A failed call records its error
// text, which then shows in the mismatch.
asio::awaitable<void> note(std::vector<std::string>& order, std::string what, asio::awaitable<Reply> call)
{
    auto const reply = co_await std::move(call);
    if (reply.ok)
        order.push_back(std::move(what));
    else
        order.push_back(reply.value);
}

TEST(WebDavCommandsTest, StoppingTheShareLeavesTheRuntimeThreadToOtherCommands)
{
    WebDavCommands share;
    share.open();
    share.ok("start_webdav");
    std::vector<std::string> order;
    // One thread runs both calls. The stop is spawned first, so if it blocked that thread until
    // the server ended, the order would be "stopped", "status".
    asio::io_context runtime(1);
    asio::co_spawn(runtime, note(order, "stopped", share.dispatcher.invoke("stop_webdav", "{}")),
                   asio::detached);
    asio::co_spawn(runtime, note(order, "status", share.dispatcher.invoke("get_webdav_status", "{}")),
                   asio::detached);
    runtime.run();
    // the status call is answered while the server thread is still being stopped
    EXPECT_THAT(order, ::testing::ElementsAre("status", "stopped"));
    EXPECT_EQ(share.ok_text("get_webdav_status"), R"({"type":"stopped"})");
}

// A change through the share holds the application's exit back as a command's does: a DELETE of a
// song a playlist names drops the entry, then the song, and a quit that comes between them waits
// for the song to go. Once quitting has begun the share changes nothing.
TEST(WebDavCommandsTest, AChangeThroughTheShareHoldsTheExitAndNoneStartsOnceQuitting)
{
    WebDavCommands share;
    share.player->seed(0, test::song(1, 1, "Intro"));
    share.player->seed(0, test::song(2, 2, "Outro"));
    share.player->seed(0, test::playlist(3, 3, "Mix", {*core::entry_naming({1, 0}, 1)}));
    auto& gate = *share.context.state.exit_gate;
    std::atomic<bool> held = false;   // set on the share's request thread
    auto quit_at_the_delete = [&gate, &held](core::ControlSetup const& setup) {
        // Only the first delete request triggers the quit; later ones find the stop requested and
        // leave `held` as it was.
        if (setup.request != core::kOpRioDel || gate.stop_requested()) return;
        gate.request_stop();
        // A deadline of now polls without waiting. A longer one would stall the very change that
        // keeps the gate busy.
        held.store(!gate.wait_until_idle(std::chrono::steady_clock::now()));
    };
    share.context.state.device->try_lock()->replace(
        std::make_unique<test::HookedLink>(share.player, std::move(quit_at_the_delete)));
    share.ok("start_webdav");

    EXPECT_EQ(status_line(share.port, "/%E6%AD%8C%E6%9B%B2/%E5%86%85%E7%BD%AE%E5%AD%98%E5%82%A8/Intro.mp3",
                          "DELETE"),
              "HTTP/1.1 204 No Content\r");
    EXPECT_TRUE(held.load());
    EXPECT_TRUE(gate.wait_until_idle(std::chrono::steady_clock::now()));
    EXPECT_FALSE(share.player->find(0, 1).has_value());

    // The stop request stays in force from here on. Clearing the trace leaves only the second
    // DELETE to be judged below.
    share.player->clear_trace();
    EXPECT_EQ(status_line(share.port, "/%E6%AD%8C%E6%9B%B2/%E5%86%85%E7%BD%AE%E5%AD%98%E5%82%A8/Outro.mp3",
                          "DELETE"),
              "HTTP/1.1 503 Service Unavailable\r");
    EXPECT_FALSE(share.touched_player());
    EXPECT_TRUE(share.player->find(0, 2).has_value());
}

TEST(WebDavCommandsTest, MountRunsTheFileManagersProgramWithoutAShell)
{
    WebDavCommands share;
    auto const folder = std::filesystem::temp_directory_path() / fmt::format("sablo-gio-{}", ::getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "gio") << "#!/bin/sh\necho \"refused: $*\" >&2\nexit 2\n";
    std::filesystem::permissions(folder / "gio", std::filesystem::perms::owner_all);
    // Copied because setenv may invalidate the pointer getenv returned.
    std::string const saved = std::getenv("PATH");
    ::setenv("PATH", (folder.string() + ":" + saved).c_str(), 1);
    // The check is not fatal, so PATH is restored and the folder removed even when it fails.
    EXPECT_EQ(share.err("mount_webdav"), "文件管理器挂载失败: refused: mount dav://127.0.0.1:8765/\n");
    ::setenv("PATH", saved.c_str(), 1);
    std::filesystem::remove_all(folder);
}

}   // namespace
}   // namespace sablo::commands
