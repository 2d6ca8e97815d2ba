/*
 * Runs a loopback share on a real port and checks what its clients see once the server is stopped.
 * Each test seeds the library, starts the share, records the song names, and brings two
 * connections to a chosen state before calling stop. It then reads what each connection gets and
 * compares the names again, so a change that slipped through shows up even if the replies look
 * right.
 */
#include <thread>

#include "loopback_fixture.hpp"

namespace sablo::webdav {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerWithin = 30s;

// The condition is tested before the clock, so it runs at least once, and one that turns true
// during the last sleep still counts as met.
bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds limit = 10s)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string request(test::LoopbackShare const& share, std::string_view method, std::string_view path,
                    std::string const& body = {})
{
    return fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nContent-Length: {}\r\n\r\n{}", method,
                       test::encode_path(path), share.host(), body.size(), body);
}

// After the stop's answer nothing reaches the player through the share: a kept-alive connection
// is closed, and so is one whose next request comes later.
TEST(ServerStop, KeptAliveConnectionsAreClosed)
{
    test::LoopbackShare share;
    share.seed_library();
    share.start();
    auto const before = share.names(core::kInternalMemory);
    test::Client idle(share.port);
    test::Client late(share.port);
    // Both connections finish one full exchange first, so the stop meets them open and between
    // requests.
    for (auto* client : {&idle, &late}) {
        client->send(request(share, "PROPFIND", "/歌曲/内置存储/"));
        auto const listed = client->reply_within(kAnswerWithin);
        ASSERT_TRUE(listed.answer);
        ASSERT_EQ(listed.answer->result_int(), 207);
    }
    share.server.stop();

    late.send_ignoring_close(request(share, "DELETE", "/歌曲/内置存储/a.mp3"));
    auto const deleted = late.reply_within(kAnswerWithin);
    EXPECT_TRUE(deleted.ended);
    EXPECT_FALSE(deleted.answer);
    auto const waiting = idle.reply_within(kAnswerWithin);
    EXPECT_TRUE(waiting.ended);
    EXPECT_EQ(share.names(core::kInternalMemory), before);
}

// A request still waiting for the player or still receiving its body when the share stops is
// answered 503 and changes nothing.
TEST(ServerStop, RequestsNotYetAtThePlayerAreAnswered503)
{
    test::LoopbackShare share({.window = std::chrono::hours(1), .min_bytes = 1});
    share.seed_library();
    share.start();
    auto const before = share.names(core::kInternalMemory);
    test::Client waiting(share.port);
    test::Client sending(share.port);
    // Declares 2000 body bytes but sends 1000, which leaves the server expecting the rest when the
    // stop comes.
    sending.send(fmt::format("PUT {} HTTP/1.1\r\nHost: {}\r\nContent-Length: 2000\r\n\r\n{}",
                             test::encode_path("/歌曲/内置存储/new.mp3"), share.host(),
                             std::string(1000, 'b')));
    std::this_thread::sleep_for(300ms);   // the PUT's decision is taken: it is receiving its body
    {
        auto held = test::hold(*share.device);
        waiting.send(request(share, "DELETE", "/歌曲/内置存储/a.mp3"));
        ASSERT_TRUE(wait_until([&] { return share.server.requests_in_service() == 1; }));
        // Stopping on its own thread leaves this one free to release the slot 200 ms later, while
        // the DELETE is still held up behind it.
        std::thread stopping([&] { share.server.stop(); });
        std::this_thread::sleep_for(200ms);
        held.release();
        stopping.join();
    }
    // These 1000 bytes complete the declared 2000.
    sending.send_ignoring_close(std::string(1000, 'b'));
    for (auto* client : {&waiting, &sending}) {
        auto const reply = client->reply_within(kAnswerWithin);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->result_int(), 503);
        EXPECT_FALSE(reply.answer->keep_alive());
    }
    EXPECT_EQ(share.names(core::kInternalMemory), before);
}

}   // namespace
}   // namespace sablo::webdav
