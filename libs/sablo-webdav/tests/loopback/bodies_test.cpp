/*
 * Sends raw HTTP bytes over loopback to a running share and checks how it receives request bodies:
 * which are stored, which are refused and when, and what a slow or endless one may hold up. A test
 * sets up the simulated player, starts the share, writes a head and perhaps a body through a
 * Client, then compares the status and the names or files on the player. Where the server may
 * answer and close while the body is still being sent, the body goes through send_ignoring_close,
 * so that a broken connection does not hide the answer.
 */
#include <memory>
#include <thread>

#include "loopback_fixture.hpp"
#include "request_slots.hpp"

namespace sablo::webdav {
namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine; a server that never answers fails here, not in a hang.
constexpr auto kAnswerWithin = 30s;

// The framing is whole header lines, each with its own CRLF; the CRLF added after it is the blank
// line that ends the head.
std::string put_head(test::LoopbackShare const& share, std::string_view path, std::string const& framing)
{
    return fmt::format("PUT {} HTTP/1.1\r\nHost: {}\r\n{}\r\n", test::encode_path(path), share.host(),
                       framing);
}

// One chunk with its size in hex: 5,000 bytes open with "1388". The last chunk is left to the
// caller, so a test can leave it out.
std::string chunk(std::size_t size, char fill)
{
    return fmt::format("{:x}\r\n{}\r\n", size, std::string(size, fill));
}

TEST(Bodies, OnlyAWholeBodyIsStored)
{
    struct Case {
        std::string name;
        std::string framing;
        std::string body;
        unsigned status;
    };
    std::vector<Case> const cases = {
        {"short of its length", "Content-Length: 1000000\r\n", std::string(5000, 'a'), 400},
        {"chunked without its last chunk", "Transfer-Encoding: chunked\r\n", chunk(5000, 'b'), 400},
        {"chunked and whole", "Transfer-Encoding: chunked\r\n", chunk(5000, 'c') + "0\r\n\r\n", 201},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackShare share;
        share.start();
        test::Client client(share.port);
        client.send(put_head(share, "/歌曲/内置存储/new.mp3", c.framing) + c.body);
        // Only the sending side is closed: the server sees the stream end inside the body instead
        // of waiting for more, and the answer can still be read.
        client.socket.shutdown(asio::socket_base::shutdown_send);   // the client is done sending
        auto const reply = client.reply_within(kAnswerWithin);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->result_int(), c.status);
        // Each case has a share of its own with nothing seeded, so a single name here can only be
        // the upload.
        EXPECT_EQ(share.names(core::kInternalMemory).size(), c.status == 201 ? 1u : 0u);
    }
}

TEST(Bodies, ATricklingBodyIsCutOffAndStoresNothing)
{
    // The client sends 10 of its 100 bytes and stops, which is under 1,000 bytes in a window of
    // 200 ms; the connection then ends without an answer.
    test::LoopbackShare share({.window = 200ms, .min_bytes = 1000});
    share.start();
    test::Client client(share.port);
    client.send(put_head(share, "/歌曲/内置存储/slow.mp3", "Content-Length: 100\r\n") + std::string(10, 'a'));
    auto const reply = client.reply_within(kAnswerWithin);
    EXPECT_FALSE(reply.answer);
    EXPECT_TRUE(reply.ended);
    // the rest of the body after the cut finds no one to store it
    client.send_ignoring_close(std::string(90, 'a'));
    EXPECT_TRUE(share.names(core::kInternalMemory).empty());
}

TEST(Bodies, ClientsSendingBodiesSlowlyLeaveTheRequestSlotsFree)
{
    test::LoopbackShare share({.window = std::chrono::hours(1), .min_bytes = 1000});   // never cut here
    share.seed_library();
    share.start();
    // The vector keeps the clients connected to the end of the test. Each announces 44 bytes and
    // sends one, so all stay in the middle of their bodies. They are six more than the slots, so
    // if waiting for a body held a slot, the PROPFIND below would get none.
    std::vector<std::unique_ptr<test::Client>> tricklers;
    for (int i = 0; i < RequestSlots::kLimit + 6; ++i) {
        tricklers.push_back(std::make_unique<test::Client>(share.port));
        tricklers.back()->send(
            put_head(share, fmt::format("/歌曲/内置存储/t{}.mp3", i), "Content-Length: 44\r\n") + "x");
    }
    test::Client client(share.port);
    client.send(fmt::format("PROPFIND {} HTTP/1.1\r\nHost: {}\r\nDepth: 1\r\n\r\n",
                            test::encode_path("/歌曲/内置存储/"), share.host()));
    auto const reply = client.reply_within(kAnswerWithin);
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->result_int(), 207);
}

TEST(Bodies, ABodyBeyondTheUnitsRoomIsRefused507)
{
    constexpr std::uint32_t kTotal = 1u << 20;
    struct Case {
        std::string name;
        std::string path;
        std::string framing;
        std::string body;   // a declared length is refused before any of it is sent
    };
    constexpr std::size_t kChunk = std::size_t{64} * 1024;
    std::string chunked;
    // 24 chunks of 64 KiB make 1.5 MiB for a unit of 1 MiB. No length announces this, so the
    // excess shows only as the bytes arrive.
    for (std::size_t sent = 0; sent < kTotal * 3 / 2; sent += kChunk)
        chunked += chunk(kChunk, 'd');
    chunked += "0\r\n\r\n";
    std::vector<Case> const cases = {
        {"declared length", "/歌曲/内置存储/new.mp3", fmt::format("Content-Length: {}\r\n", kTotal + 1), {}},
        {"declared length to a playlist",
         "/歌单/旅行/",
         fmt::format("Content-Length: {}\r\n", kTotal + 1),
         {}},
        {"chunked", "/歌曲/内置存储/new.mp3", "Transfer-Encoding: chunked\r\n", chunked},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackShare share;
        share.seed_library();
        share.player->set_total(core::kInternalMemory, kTotal);
        share.start();
        // The library is seeded, so a refused upload is shown by unchanged names, not by an empty
        // unit.
        auto const before = share.names(core::kInternalMemory);
        test::Client client(share.port);
        client.send(put_head(share, c.path, c.framing));
        client.send_ignoring_close(c.body);
        auto const reply = client.reply_within(kAnswerWithin);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->result_int(), 507);
        EXPECT_EQ(share.names(core::kInternalMemory), before);
    }
}

// A client that sends the headers alone still gets the answer that does not hang on the body, so
// a body the share would refuse is never read.
TEST(Bodies, APutRefusedWhateverItsBodyIsAnsweredBeforeTheBodyIsSent)
{
    struct Case {
        std::string name;
        std::string path;
        std::string framing;
        unsigned status;
        // Player and card are present unless a case takes one away.
        bool player = true;
        bool card = true;
        std::string text{};   // checked when given
    };
    constexpr std::uint32_t kTotal = 1u << 20;
    // The 403 cases with a length announce far more than the unit's 1 MiB, so they also fix the
    // order of the checks: a path or name that cannot take a song is refused before the room is
    // looked at.
    std::vector<Case> const cases = {
        {"no player", "/歌曲/内置存储/x.mp3", "Content-Length: 314572800\r\n", 503, false},
        {"no player, chunked", "/歌曲/内置存储/x.mp3", "Transfer-Encoding: chunked\r\n", 503, false},
        {"into a playlist folder", "/歌单/旅行/a.mp3", "Content-Length: 1073741824\r\n", 403},
        {"into the root", "/x.mp3", "Content-Length: 1073741824\r\n", 403},
        {"into all songs", "/歌曲/_全部歌曲/x.mp3", "Transfer-Encoding: chunked\r\n", 403},
        {"a name the player cannot hold", "/歌曲/内置存储/" + std::string(70, 'n') + ".mp3",
         "Content-Length: 5000000\r\n", 403},
        // the record the upload adds takes 2,048 bytes of the room too
        {"within 2 KiB of the room", "/歌曲/内置存储/x.mp3", "", 507},
        {"onto a missing SD card", "/歌曲/SD卡/x.mp3", "Content-Length: 60000000\r\n", 500, true, false,
         "上传失败: device error: 内存单元 1 不存在（SD 卡未插入？）"},
        {"onto a missing SD card, chunked", "/歌曲/SD卡/x.mp3", "Transfer-Encoding: chunked\r\n", 500, true,
         false, "上传失败: device error: 内存单元 1 不存在（SD 卡未插入？）"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackShare share;
        share.seed_library();
        share.player->set_total(core::kInternalMemory, kTotal);
        // A total of 0 is how the simulated player shows that no card is inserted.
        if (!c.card) share.player->set_total(core::kSdCard, 0);
        share.start();
        // Starting the server throws when the device is not open, so the player may go away only
        // after the start.
        if (!c.player) share.close();
        auto framing = c.framing;
        // This length depends on what the seeded library uses: 1,000 bytes less than the free
        // room. With the record's 2,048 bytes the upload is 1,048 bytes too large, so counting the
        // body alone would wrongly let it in.
        if (framing.empty())
            framing = fmt::format("Content-Length: {}\r\n",
                                  kTotal - share.player->used(core::kInternalMemory) - 1000);
        auto const before = share.names(core::kInternalMemory);
        test::Client client(share.port);
        client.send(put_head(share, c.path, framing));
        auto const reply = client.reply_within(kAnswerWithin);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->result_int(), c.status);
        if (!c.text.empty()) {
            EXPECT_EQ(reply.answer->body(), c.text);
        }
        // The announced body was not read, so its bytes would be taken for the next request if the
        // connection stayed open.
        EXPECT_FALSE(reply.answer->keep_alive());
        EXPECT_EQ(share.names(core::kInternalMemory), before);
    }
}

// A chunk's size line or a trailer that never ends brings no body, so neither the unit's room nor
// the body rule stops it: such a line must not be read on without bound.
TEST(Bodies, AChunkedLineThatNeverEndsIsNotReadOnWithoutBound)
{
    struct Case {
        std::string name;
        std::string start;
    };
    // The first case never finishes the extension after a chunk size of 1. The second sends a
    // whole chunk and the last chunk, then a trailer line without an end.
    std::vector<Case> const cases = {
        {"chunk size line", "1;x="},
        {"trailer", chunk(10, 'e') + "0\r\nX-Trailer: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackShare share({.window = std::chrono::hours(1), .min_bytes = 1000});   // never cut here
        share.seed_library();
        share.player->set_total(core::kInternalMemory, 1u << 20);
        share.start();
        auto const before = share.names(core::kInternalMemory);
        test::Client client(share.port);
        client.send(put_head(share, "/歌曲/内置存储/new.mp3", "Transfer-Encoding: chunked\r\n") + c.start);
        client.send_ignoring_close(std::string(std::size_t{8} << 20, 'y'));   // 8 times the unit's room
        auto const reply = client.reply_within(kAnswerWithin);
        // Both outcomes pass: closing a socket with unread bytes can reset the connection, and the
        // 400 may then be lost before the client reads it.
        EXPECT_TRUE(reply.answer || reply.ended);
        if (reply.answer) {
            EXPECT_EQ(reply.answer->result_int(), 400);
        }
        EXPECT_EQ(share.names(core::kInternalMemory), before);
    }
}

// Only a PUT's body is used; another method's body held whole must not be a way to fill the memory.
TEST(Bodies, AnotherMethodsLargeBodyIsRefused413)
{
    struct Case {
        std::string name;
        std::string framing;
        std::string body;   // a declared length is refused before any of it is sent
    };
    constexpr std::size_t kChunk = std::size_t{64} * 1024;
    std::string chunked;
    // 48 chunks of 64 KiB, 3 MiB in all, whose size is not known until they are read.
    for (std::size_t sent = 0; sent < (std::size_t{3} << 20); sent += kChunk)
        chunked += chunk(kChunk, 'p');
    chunked += "0\r\n\r\n";
    std::vector<Case> const cases = {
        {"declared length", fmt::format("Content-Length: {}\r\n", std::uint64_t{1} << 31), {}},
        {"chunked", "Transfer-Encoding: chunked\r\n", chunked},
    };
    // One share serves both cases, so it must still answer a new connection after the first
    // refusal.
    test::LoopbackShare share;
    share.seed_library();
    share.start();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::Client client(share.port);
        client.send(
            fmt::format("PROPFIND / HTTP/1.1\r\nHost: {}\r\nDepth: 0\r\n{}\r\n", share.host(), c.framing));
        client.send_ignoring_close(c.body);
        auto const reply = client.reply_within(kAnswerWithin);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->result_int(), 413);
    }
}

TEST(Bodies, RequestsTheParserRefusesAreAnsweredBeforeTheConnectionEnds)
{
    struct Case {
        std::string name;
        std::string request;
        unsigned status;
    };
    test::LoopbackShare share;
    share.start();
    auto const host = share.host();
    // The first three fail in the head, so the path is not judged: an upload to the root would
    // otherwise give 403. The last fails only once its body is read, so it needs a path that takes
    // uploads, or the refusal of the path would come first.
    std::vector<Case> const cases = {
        {"oversized headers",
         fmt::format("GET / HTTP/1.1\r\nHost: {}\r\nX-Fill: {}\r\n\r\n", host, std::string(9000, 'f')), 431},
        {"length and chunked",
         fmt::format(
             "PUT /x.mp3 HTTP/1.1\r\nHost: {}\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
             host),
         400},
        {"a length that is no number",
         fmt::format("PUT /x.mp3 HTTP/1.1\r\nHost: {}\r\nContent-Length: 5x\r\n\r\n", host), 400},
        {"a chunk size that is no number",
         fmt::format("PUT {} HTTP/1.1\r\nHost: {}\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                     test::encode_path("/歌曲/内置存储/x.mp3"), host),
         400},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::Client client(share.port);
        client.send(c.request);
        auto const reply = client.reply_within(kAnswerWithin);
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->result_int(), c.status);
        EXPECT_FALSE(reply.answer->keep_alive());
    }
}

}   // namespace
}   // namespace sablo::webdav

namespace sablo::webdav {
namespace {

// An ID3v2 tag of `size` bytes in all, header included, before `audio` bytes of sound; a footed
// tag (v2.4) ends in a copy of its header.
std::string tagged_song(std::size_t size, std::size_t audio, bool footed = false)
{
    // The size in an ID3v2 tag leaves out the header and the footer, ten bytes each: a footed tag
    // of 10,000 bytes declares 9,980.
    auto const body = size - (footed ? 20 : 10);
    // Version, revision and flags, where 0x10 announces the footer. They are listed as characters
    // because a zero byte would end a string literal.
    std::string fields = footed ? std::string{'\x04', '\x00', '\x10'} : std::string{'\x03', '\x00', '\x00'};
    // Each size byte carries seven bits with its top bit clear, highest first: 9,980 is 77 * 128 +
    // 124 and is written 00 00 4D 7C.
    for (int shift : {21, 14, 7, 0})
        fields.push_back(static_cast<char>((body >> shift) & 0x7F));
    std::string song = "ID3" + fields + std::string(body, '\0');
    if (footed) song += "3DI" + fields;
    song += std::string(audio, 'a');
    return song;
}

// The upload stores the sound alone, so the room a song needs leaves its tag out: the share
// decides as the upload does.
TEST(Bodies, ATaggedSongNeedsRoomForItsSoundAlone)
{
    struct Case {
        std::string name;
        std::size_t tag;
        std::size_t audio;
        bool chunked;
        unsigned status;
        bool footed = false;
    };
    // 60,000 bytes free hold 57,952 bytes of sound and the song's record
    std::vector<Case> const cases = {
        {"its sound fits", 100'000, 50'000, false, 201},
        {"its sound fits, chunked", 100'000, 50'000, true, 201},
        {"its sound does not fit", 10'000, 140'000, false, 507},
        {"its sound does not fit, chunked", 10'000, 140'000, true, 507},
        {"its sound fits to the byte behind a footed tag", 10'000, 57'952, false, 201, true},
        {"its sound fits to the byte behind a footed tag, chunked", 10'000, 57'952, true, 201, true},
    };
    // The first four songs are all 150,000 bytes long, over the 60,000 free, and differ only in
    // how much of that is tag: 50,000 bytes of sound fit and 140,000 do not. A check of the whole
    // length would refuse all four. The footed cases fill the room exactly, so a footer counted as
    // sound would turn them into 507.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackShare share;
        // The total is set from what the player already uses, so exactly 60,000 bytes are free.
        share.player->set_total(core::kInternalMemory, share.player->used(core::kInternalMemory) + 60'000);
        share.start();
        auto const song = tagged_song(c.tag, c.audio, c.footed);
        test::Client client(share.port);
        // A chunked song is sent at once. With a length the head goes alone and asks for a 100, so
        // the song follows only when the server wants it.
        if (c.chunked)
            client.send(put_head(share, "/歌曲/内置存储/t.mp3", "Transfer-Encoding: chunked\r\n") +
                        fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", song.size(), song));
        else
            client.send(put_head(share, "/歌曲/内置存储/t.mp3",
                                 fmt::format("Content-Length: {}\r\nExpect: 100-continue\r\n", song.size())));
        auto reply = client.reply_within(kAnswerWithin);
        // A 100 is not the final answer, so a second one is read after the song. Any other status
        // here is already final and is checked as it is.
        if (reply.answer && reply.answer->result_int() == 100) {
            client.send_ignoring_close(song);
            reply = client.reply_within(kAnswerWithin);
        }
        ASSERT_TRUE(reply.answer);
        EXPECT_EQ(reply.answer->result_int(), c.status) << reply.answer->body();
        auto const files = share.player->files(core::kInternalMemory);
        ASSERT_EQ(files.size(), c.status == 201 ? 1u : 0u);
        if (c.status == 201) {
            // Comparing the content, not just its size, shows that the tag was cut and the sound
            // kept whole.
            EXPECT_EQ(files.front().content, std::vector<std::uint8_t>(c.audio, 'a'));
        }
    }
}

}   // namespace
}   // namespace sablo::webdav

namespace sablo::webdav {
namespace {

// A chunked body takes its share of the bodies' memory as its bytes come, so a slow one on a
// large card leaves room for the others.
TEST(Bodies, ASlowChunkedBodyLeavesRoomForOthers)
{
    test::LoopbackShare share({.window = std::chrono::hours(1), .min_bytes = 1});   // never cut here
    // With 1 GiB of room on the card, a chunked body that reserved all it might grow to would
    // leave the other upload no memory.
    share.player->set_total(core::kSdCard, 1u << 30);
    share.start();
    test::Client slow(share.port);
    // The chunk is complete but no last chunk follows, so this upload stays open while the other
    // one runs.
    slow.send(put_head(share, "/歌曲/SD卡/slow.mp3", "Transfer-Encoding: chunked\r\n") + chunk(2048, 's'));
    std::this_thread::sleep_for(300ms);   // its decision is taken and its first chunk read

    test::Client quick(share.port);
    quick.send(put_head(share, "/歌曲/SD卡/quick.mp3", "Content-Length: 2000\r\n") + std::string(2000, 'q'));
    auto const reply = quick.reply_within(kAnswerWithin);
    ASSERT_TRUE(reply.answer);
    EXPECT_EQ(reply.answer->result_int(), 201) << reply.answer->body();

    // The slow body ends only after the quick one was answered, so both were open together. Its
    // 4,096 bytes must still be stored, which shows that making room for the other did not cut it
    // off.
    slow.send(chunk(2048, 's') + "0\r\n\r\n");
    auto const finished = slow.reply_within(kAnswerWithin);
    ASSERT_TRUE(finished.answer);
    EXPECT_EQ(finished.answer->result_int(), 201);
    EXPECT_EQ(share.player->files(core::kSdCard).size(), 2u);
}

}   // namespace
}   // namespace sablo::webdav
