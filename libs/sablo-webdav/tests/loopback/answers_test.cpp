#include <thread>

#include "loopback_fixture.hpp"

namespace sablo::webdav {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerWithin = 30s;

std::string get(test::LoopbackShare const& share, std::string_view path)
{
    return fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", test::encode_path(path), share.host());
}

// Answers being written share one bound, as bodies being received do: a client that reads
// nothing holds its answer's share, and a GET that cannot have its own within the wait is
// answered 503. A song larger than the whole bound is served alone.
TEST(Answers, AnswersBeingWrittenShareOneBound)
{
    constexpr std::size_t kBig = std::size_t{16} << 20;
    test::LoopbackShare share({}, {.answers = std::uint64_t{1} << 20, .wait = 1s});
    share.player->seed(1, sim::song(1, 7, "big", kBig));
    share.player->seed(1, sim::song(2, 8, "small", 300'000));
    share.start();

    test::Client slow(share.port);
    slow.socket.set_option(asio::socket_base::receive_buffer_size(65536));
    slow.send(get(share, "/歌曲/SD卡/big.mp3"));
    std::array<char, 1> first{};
    asio::read(slow.socket, asio::buffer(first));   // its answer is being written

    test::Client other(share.port);
    other.send(get(share, "/歌曲/SD卡/small.mp3"));
    auto const refused = other.reply_within(kAnswerWithin);
    ASSERT_TRUE(refused.answer);
    ASSERT_EQ(refused.answer->result_int(), 503);
    EXPECT_EQ(refused.answer->body(), "正在发送的下载过多，请稍后重试");

    slow.buffer.commit(asio::buffer_copy(slow.buffer.prepare(1), asio::buffer(first)));
    auto const whole = slow.receive();
    EXPECT_EQ(whole.result_int(), 200);
    EXPECT_EQ(whole.body().size(), kBig);

    test::Client later(share.port);
    later.send(get(share, "/歌曲/SD卡/small.mp3"));
    auto const served = later.reply_within(kAnswerWithin);
    ASSERT_TRUE(served.answer);
    EXPECT_EQ(served.answer->result_int(), 200);
    EXPECT_EQ(served.answer->body().size(), 300'000u);
}

}   // namespace
}   // namespace sablo::webdav
