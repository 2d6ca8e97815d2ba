/*
 * Tests the server's life cycle, its limit on concurrent requests, its behaviour under faults and
 * its log lines, over real loopback connections. Several tests hold the device slot so that
 * requests pile up at the player in a known state, then watch the count of requests in service.
 * Timing is handled by polling with a deadline where a state can be observed, and by short sleeps
 * where the point is that nothing more happens.
 */
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <future>
#include <thread>

#include "loopback_fixture.hpp"
#include "sablo/test/log_capture.hpp"

namespace sablo::webdav {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Checks the condition before the deadline, so it is evaluated at least once and a change during
// the last sleep still counts.
bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds limit = 5s)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(ServerLifecycle, StartStopAndTheirTexts)
{
    // The share's own start() is not used here, because it would open the player, and the first
    // start below has to meet an unconnected one.
    test::LoopbackShare share;
    EXPECT_EQ(share.server.status(), WebDavStatus{});
    share.server.stop();   // never started: still fine
    EXPECT_EQ(share.server.status(), WebDavStatus{});

    EXPECT_THAT([&] { share.server.start(share.device); },
                ::testing::ThrowsMessage<std::runtime_error>("设备未连接，无法启动 WebDAV"));
    {
        // while a device command holds the slot the check is passed over
        auto held = test::hold(*share.device);
        EXPECT_EQ(share.server.start(share.device), share.base());
    }
    share.server.stop();

    share.open();
    auto const url = share.server.start(share.device);
    EXPECT_EQ(url, share.base());
    EXPECT_EQ(share.server.status(), (WebDavStatus{true, share.base()}));
    EXPECT_THAT([&] { share.server.start(share.device); },
                ::testing::ThrowsMessage<std::runtime_error>("WebDAV 服务器已在运行"));

    // A second server on the port the first still holds gets past the device check and fails at
    // the bind, and its status must stay that of a stopped server.
    WebDavServer rival(share.port);
    EXPECT_THAT([&] { rival.start(share.device); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    fmt::format("绑定 127.0.0.1:{} 失败: Address already in use", share.port)));
    EXPECT_EQ(rival.status(), WebDavStatus{});

    auto const before = std::chrono::steady_clock::now();
    share.server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    EXPECT_EQ(share.server.status(), WebDavStatus{});
    // The client connects in its constructor, so a closed listening port shows up as this
    // exception.
    EXPECT_THROW(test::Client{share.port}, boost::system::system_error);

    // a new run starts with an empty listing cache
    cache_set(*share.server.cache(), "/", PropEntry::collection("/", "/"), {});
    share.server.start(share.device);
    EXPECT_EQ(share.server.cache()->size(), 0u);
    test::Client client(share.port);
    EXPECT_EQ(client.exchange("PROPFIND", share.host(), "/").result_int(), 207);
}

TEST(ServerLimits, AtMost64RequestsAreHandledAtOnce)
{
    test::LoopbackShare share;
    share.start();
    // Six more than the limit, so some requests must be left waiting outside it.
    constexpr int kClients = 70;
    std::vector<std::future<unsigned>> answers;
    {
        auto held = test::hold(*share.device);   // every PROPFIND below waits for the player
        for (int i = 0; i < kClients; ++i)
            answers.push_back(std::async(std::launch::async, [&share, i] {
                test::Client client(share.port);
                return client.exchange("PROPFIND", share.host(), fmt::format("/歌单/p{}/", i)).result_int();
            }));
        EXPECT_TRUE(wait_until([&] { return share.server.requests_in_service() == 64; }));
        // Reaching 64 is not enough: the pause gives the other six time to enter, which would push
        // the count past the limit.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(share.server.requests_in_service(), 64u);
    }
    // The slot is free again, so all 70 requests complete: those over the limit were delayed, not
    // refused. The status is 404 because no such playlists were seeded.
    for (auto& answer : answers)
        EXPECT_EQ(answer.get(), 404u);
    EXPECT_TRUE(wait_until([&] { return share.server.requests_in_service() == 0; }));
}

// Requests still waiting for the player when the share stops never reach it.
TEST(ServerFaults, StopAnswersRequestsWaitingForThePlayer503)
{
    test::LoopbackShare share;
    share.seed_library();
    share.start();
    std::vector<std::future<unsigned>> answers;
    answers.reserve(5);
    // Kept behind a pointer so that it can be released at a chosen moment. It is declared after
    // the futures, so on an early exit it goes first; their destructors wait for threads that may
    // need the slot.
    auto held = std::make_unique<core::DeviceSlot::Lock>(test::hold(*share.device));
    for (int i = 0; i < 5; ++i)
        answers.push_back(std::async(std::launch::async, [&share] {
            test::Client client(share.port);
            return client.exchange("PROPFIND", share.host(), "/歌曲/内置存储/").result_int();
        }));
    EXPECT_TRUE(wait_until([&] { return share.server.requests_in_service() == 5; }));
    // Must come before the release below: with the slot freed first, the requests could reach the
    // player and be answered 207. It also shows that stopping does not wait for the slot.
    share.server.stop();
    EXPECT_EQ(share.server.status(), WebDavStatus{});
    held.reset();
    for (auto& answer : answers)
        EXPECT_EQ(answer.get(), 503u);
}

TEST(ServerFaults, AClientLeavingMidAnswerEndsOnlyItsConnection)
{
    test::LoopbackShare share;
    // 8 MiB, so that a client which has read 1 KiB leaves with most of the answer still to come.
    share.player->seed(0, sim::song(1, 1, "big", 8u << 20));
    share.start();
    for (int i = 0; i < 3; ++i) {
        test::Client client(share.port);
        client.send(fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n",
                                test::encode_path("/歌曲/内置存储/big.mp3"), share.host()));
        std::array<char, 1024> some{};
        // Returns once 1,024 bytes have arrived, which proves that the answer had begun before the
        // connection is cut.
        asio::read(client.socket, asio::buffer(some));
        client.socket.set_option(asio::socket_base::linger(true, 0));   // reset, not a polite close
        client.socket.close();
    }
    EXPECT_TRUE(wait_until([&] { return share.server.requests_in_service() == 0; }));
    test::Client after(share.port);
    auto const response = after.exchange("GET", share.host(), "/歌曲/内置存储/big.mp3");
    EXPECT_EQ(response.result_int(), 200);
    EXPECT_EQ(response.body().size(), 8u << 20);
}

TEST(ServerFaults, AFailingAcceptIsRetriedAfterAPause)
{
    // Declared before the share, so the capture is still there while the server shuts down.
    test::LogCapture log("sablo_webdav");

    test::LoopbackShare share;
    share.start();
    // Gives the server time to settle into waiting for connections before descriptors run out.
    std::this_thread::sleep_for(100ms);
    // The client's descriptor exists before the limit drops, so only the server's accept fails.
    asio::io_context context;
    asio::ip::tcp::socket waiting(context);
    waiting.open(asio::ip::tcp::v4());
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = 3;   // every new descriptor fails with EMFILE
    auto const failures = [&log] {
        auto const lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](std::string const& line) {
            return line.find("WebDAV 服务器 recv 错误: ") != std::string::npos;
        });
    };
    // Taken before the limit drops, so the measured time covers every failed accept.
    auto const lowered_at = std::chrono::steady_clock::now();
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    // Succeeds without the server's accept, since the kernel completes the handshake for a
    // listening socket and queues the connection.
    waiting.connect({asio::ip::make_address("127.0.0.1"), share.port});
    // A loaded machine may run the server's retries late, never early.
    bool const retried = wait_until([&] { return failures() >= 3; }, 20s);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // Whole 100 ms periods, read after the limit is restored: 350 ms gives 3, which allows at most
    // 5 failures below.
    auto const pauses = (std::chrono::steady_clock::now() - lowered_at) / 100ms;

    EXPECT_TRUE(retried) << failures() << " failed accepts";
    EXPECT_LE(failures(), pauses + 2);   // at most one per 100 ms pause

    // the connection that waited is served once descriptors are available again
    asio::write(waiting, asio::buffer(fmt::format("OPTIONS / HTTP/1.1\r\nHost: {}\r\n\r\n", share.host())));
    boost::beast::flat_buffer buffer;
    test::http::response<test::http::string_body> answer;
    test::http::read(waiting, buffer, answer);
    EXPECT_EQ(answer.result_int(), 200);
}

TEST(ServerLog, StartAndStopAreLogged)
{
    // The inner block destroys the share before the lines are read, so what the server logs while
    // ending is included.
    test::LogCapture log("sablo_webdav");
    {
        test::LoopbackShare share;
        share.start();
        std::this_thread::sleep_for(50ms);
        share.server.stop();
    }
    auto const lines = log.lines();
    // Joined into one text, so the checks depend neither on the order of the lines nor on other
    // lines between them.
    std::string all;
    for (auto const& line : lines)
        all += line;
    EXPECT_THAT(all, HasSubstr("WebDAV 服务器启动于 http://127.0.0.1:"));
    EXPECT_THAT(all, HasSubstr("WebDAV 服务器收到停止信号"));
    EXPECT_THAT(all, HasSubstr("WebDAV 服务器线程退出"));
}

}   // namespace
}   // namespace sablo::webdav
