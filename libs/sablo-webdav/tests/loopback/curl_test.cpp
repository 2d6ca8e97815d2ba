/*
 * Runs the curl program against a loopback share and checks what a client sees on the wire: status
 * lines, header fields, framing and bodies. The fixture seeds two songs in storage 0, starts the
 * server and keeps curl's output in a temporary folder. The curl helper turns a run into a head
 * and a body for the tests to compare with the songs' content, while the upload test runs the
 * program directly because it needs the verbose output.
 */
#include "loopback_fixture.hpp"

namespace sablo::webdav {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct CurlShare : ::testing::Test {
    // Must stay declared before folder, whose initializer reads share.port; members are
    // initialized in declaration order.
    test::LoopbackShare share;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("sablo-curl-{}-{}", ::getpid(), share.port);

    CurlShare()
    {
        std::filesystem::create_directories(folder);
        share.player->seed(0, sim::song(1, 1, "short", kShort));
        share.player->seed(0, sim::song(2, 2, "long", kLong));
        share.start();
    }
    ~CurlShare() override { std::filesystem::remove_all(folder); }

    // The two sizes are one byte apart, so a switch of framing at 32768 would show as a difference
    // between the songs.
    static constexpr std::size_t kShort = 32767;
    static constexpr std::size_t kLong = 32768;

    // curl's dump of the answer's head (lower-cased for searching) and the body it stored.
    std::pair<std::string, std::string> curl(std::vector<std::string> args)
    {
        auto const headers = folder / "headers";
        auto const body = folder / "body";
        // Without this, a run that stores no body would read back the one from the run before. A
        // missing file gives an empty string, as the stream then fails to open.
        std::filesystem::remove(body);
        std::vector<std::string> argv = {"curl", "-s", "-D", headers.string(), "-o", body.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto const finished = test::run_program(argv);
        // Without -f curl exits with 0 on 403 or 405 too, so this catches failed transfers and
        // leaves the status to the tests.
        EXPECT_EQ(finished.exit_code, 0) << finished.err;
        auto const read = [](std::filesystem::path const& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        return {read(headers), read(body)};
    }

    std::string song(std::uint32_t file_no) const { return share.content_of(0, file_no); }
};

// A song names its length at any size, so a client shows its size and progress.
TEST_F(CurlShare, ASongNamesItsLengthAndHeadAnnouncesTheSameFraming)
{
    auto const [short_head, short_body] = curl({share.url("/歌曲/内置存储/short.mp3")});
    EXPECT_THAT(short_head, HasSubstr("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(short_head, HasSubstr("Content-Length: 32767\r\n"));
    EXPECT_THAT(short_head, HasSubstr("Content-Type: audio/mpeg\r\n"));
    EXPECT_THAT(short_head, HasSubstr("\r\nDate: "));
    EXPECT_THAT(short_head, HasSubstr("\r\nServer: "));
    EXPECT_EQ(short_body, song(1));

    auto const [long_head, long_body] = curl({share.url("/歌曲/内置存储/long.mp3")});
    EXPECT_THAT(long_head, Not(HasSubstr("Transfer-Encoding")));
    EXPECT_THAT(long_head, HasSubstr(fmt::format("Content-Length: {}\r\n", song(2).size())));
    EXPECT_EQ(long_body, song(2));

    auto const [short_heads, short_nothing] = curl({"-I", share.url("/歌曲/内置存储/short.mp3")});
    EXPECT_THAT(short_heads, HasSubstr("Content-Length: 32767\r\n"));
    EXPECT_EQ(short_nothing, short_heads);   // with -I curl stores the head: nothing came after it
    auto const [long_heads, long_nothing] = curl({"-I", share.url("/歌曲/内置存储/long.mp3")});
    EXPECT_THAT(long_heads, HasSubstr(fmt::format("Content-Length: {}\r\n", song(2).size())));
    EXPECT_THAT(long_heads, Not(HasSubstr("Transfer-Encoding")));
    EXPECT_EQ(long_nothing, long_heads);

    // a listing is framed by the same rule
    auto const [listing_head, listing] = curl({"-X", "PROPFIND", "-H", "Depth: 1", share.url("/歌曲/")});
    EXPECT_THAT(listing_head, HasSubstr("HTTP/1.1 207 Multi-Status\r\n"));
    // The listing has no fixed size, so the length is checked against the bytes curl stored.
    EXPECT_THAT(listing_head, HasSubstr(fmt::format("Content-Length: {}\r\n", listing.size())));
}

TEST_F(CurlShare, PutWaitsForTheGoAheadAndDeleteAnswers204WithoutALength)
{
    auto const upload = folder / "up.mp3";
    std::string const content(70000, 'u');
    // The temporary stream closes at the end of this statement, so the file is complete before
    // curl opens it.
    std::ofstream(upload, std::ios::binary) << content;
    auto const finished =
        test::run_program({"curl", "-s", "-v", "-T", upload.string(), "-H", "Expect: 100-continue", "-w",
                           "%{http_code}", share.url("/歌曲/内置存储/up.mp3")});
    // There is no -o here, so a response body would land in front of the code; exactly 201 also
    // means the body was empty. The -v trace goes to stderr, where the 100 is looked for.
    EXPECT_EQ(finished.out, "201");
    EXPECT_THAT(finished.err, HasSubstr("< HTTP/1.1 100 Continue"));
    // The upload is expected last, behind the two seeded songs.
    auto const stored = share.player->files(0).back().content;
    EXPECT_EQ(std::string(stored.begin(), stored.end()), content);

    auto const [deleted, nothing] = curl({"-X", "DELETE", share.url("/歌曲/内置存储/up.mp3")});
    EXPECT_THAT(deleted, HasSubstr("HTTP/1.1 204 No Content\r\n"));
    EXPECT_THAT(deleted, Not(HasSubstr("Content-Length")));
    EXPECT_EQ(nothing, "");
}

TEST_F(CurlShare, MethodTokensAreTakenAsSent)
{
    // -X sends the token as written, and HTTP methods are case-sensitive, so get must not be
    // served as GET.
    auto const [lower, lower_body] = curl({"-X", "get", share.url("/歌曲/内置存储/short.mp3")});
    EXPECT_THAT(lower, HasSubstr("HTTP/1.1 405 Method Not Allowed\r\n"));
    EXPECT_THAT(lower, HasSubstr("Allow: OPTIONS, PROPFIND, GET, PUT, DELETE, MKCOL\r\n"));
    EXPECT_EQ(lower_body, "");
    auto const [options, options_body] = curl({"-X", "OPTIONS", share.url("/")});
    // One string across three lines pins the order of the headers as well as their values.
    EXPECT_THAT(
        options,
        HasSubstr(
            "DAV: 1, 2\r\nAllow: OPTIONS, PROPFIND, GET, PUT, DELETE, MKCOL\r\nMS-Author-Via: DAV\r\n"));
}

TEST_F(CurlShare, OnlyTheServersOwnHostNamesAreServed)
{
    struct Case {
        std::string host;
        bool allowed;
    };
    std::vector<Case> const cases = {
        {share.host(), true},
        {fmt::format("localhost:{}", share.port), true},
        {fmt::format("LocalHost:{}", share.port), true},
        {fmt::format("evil.example:{}", share.port), false},
        {"127.0.0.1", false},
        {fmt::format("127.0.0.1:{}", share.port + 1), false},
        {fmt::format("127.0.0.1.evil.example:{}", share.port), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host);
        auto const [head, body] = curl({"-H", "Host: " + c.host, share.url("/歌曲/内置存储/short.mp3")});
        if (c.allowed) {
            EXPECT_THAT(head, HasSubstr("HTTP/1.1 200 OK\r\n"));
        } else {
            EXPECT_THAT(head, HasSubstr("HTTP/1.1 403 Forbidden\r\n"));
            EXPECT_EQ(body, "Host 不允许");
        }
    }
    // The allowed requests above were for a song, so the trace is cleared to let the check below
    // speak for the refused PUT alone.
    share.player->clear_trace();
    curl({"-X", "PUT", "-H", "Host: evil.example", "--data-binary", "x", share.url("/歌曲/内置存储/x.mp3")});
    EXPECT_FALSE(share.touched_player());
}

TEST_F(CurlShare, DeclaredBodiesOfFourGibibytesAreRefusedBeforeReading)
{
    // 4294967296 is 2^32, which cut to 32 bits would be 0 and look like an empty body. Only three
    // bytes are at hand, so the 413 has to come from the declared length, and the absent 100
    // Continue shows the client was not asked to send.
    auto const [head, body] =
        curl({"-X", "PUT", "-H", "Content-Length: 4294967296", "-H", "Expect: 100-continue", "--data-binary",
              "abc", share.url("/歌曲/内置存储/huge.mp3")});
    EXPECT_THAT(head, HasSubstr("HTTP/1.1 413 Payload Too Large\r\n"));
    EXPECT_THAT(head, Not(HasSubstr("100 Continue")));
    EXPECT_EQ(share.player->files(0).size(), 2u);
}

}   // namespace
}   // namespace sablo::webdav
