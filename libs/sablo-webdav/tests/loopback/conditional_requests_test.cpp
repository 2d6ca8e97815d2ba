/*
 * Sends raw HTTP requests to a loopback share holding one song and checks how If-Match,
 * If-None-Match and Content-Range decide the answer. The fixture seeds the song before it starts
 * the server, and the tests then work on that single url. A tag read from a GET feeds the later
 * conditional requests, and the player's file list shows whether a refused request changed
 * anything.
 */
#include "loopback_fixture.hpp"

// The request's conditions and Content-Range reach the handlers over the wire, and a song's answer
// names its length whatever its size.
namespace sablo::webdav {
namespace {

using namespace std::chrono_literals;
namespace http = boost::beast::http;

constexpr std::size_t kSongSize = 100'000;   // far above the size a body goes chunked from

struct ConditionalRequests : ::testing::Test {
    test::LoopbackShare share;
    std::string const url = "/歌曲/SD卡/big.mp3";

    ConditionalRequests()
    {
        share.player->seed(1, sim::song(1, 7, "big", kSongSize));
        share.start();
    }

    // Each call opens its own client, so no request depends on the state an earlier one left its
    // connection in. Lines in extra must each end in \r\n.
    http::response<http::string_body> exchange(std::string const& method, std::string const& extra = {},
                                               std::string const& body = {})
    {
        test::Client client(share.port);
        return client.exchange(method, share.host(), url, extra, body);
    }
};

TEST_F(ConditionalRequests, ASongsHeadNamesItsLengthAndTag)
{
    auto const head = exchange("HEAD");
    auto const got = exchange("GET");
    for (auto const* answer : {&head, &got}) {
        EXPECT_EQ(answer->result_int(), 200);
        EXPECT_EQ((*answer)[http::field::content_length], std::to_string(kSongSize));
        EXPECT_EQ(answer->find(http::field::transfer_encoding), answer->end());
    }
    EXPECT_EQ(got.body().size(), kSongSize);
    auto const etag = std::string(got[http::field::etag]);
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(std::string(head[http::field::etag]), etag);

    // the tag on the second of two lines still counts
    auto const unchanged =
        exchange("GET", fmt::format("If-None-Match: \"other\"\r\nIf-None-Match: {}\r\n", etag));
    EXPECT_EQ(unchanged.result_int(), 304);
    EXPECT_EQ(unchanged.body(), "");
    // The order matters: the stale tag must leave the song whole, which the GET proves, before the
    // matching tag removes it for good.
    EXPECT_EQ(exchange("DELETE", "If-Match: \"stale\"\r\n").result_int(), 412);
    EXPECT_EQ(exchange("GET").body().size(), kSongSize);
    EXPECT_EQ(exchange("DELETE", fmt::format("If-Match: {}\r\n", etag)).result_int(), 204);
}

TEST_F(ConditionalRequests, APutRefusedByItsHeadersStoresNothing)
{
    auto const before = share.player->files(1);
    auto const partial = exchange("PUT", "Content-Range: bytes 0-999/5000\r\n", std::string(1000, 'p'));
    EXPECT_EQ(partial.result_int(), 400);
    EXPECT_EQ(share.player->files(1), before);

    // refused before the body, which never comes
    test::Client client(share.port);
    // Only the head is sent. The url already names the seeded song, so If-None-Match: * fails, and
    // a server that waited for the 1000000 bytes would run into the 30 seconds.
    client.send(
        fmt::format("PUT {} HTTP/1.1\r\nHost: {}\r\nIf-None-Match: *\r\nContent-Length: 1000000\r\n\r\n",
                    test::encode_path(url), share.host()));
    auto const refused = client.reply_within(30s);
    ASSERT_TRUE(refused.answer);
    EXPECT_EQ(refused.answer->result_int(), 412);
    EXPECT_EQ(share.player->files(1), before);
}

}   // namespace
}   // namespace sablo::webdav
