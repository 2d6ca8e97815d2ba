/*
 * Checks the exact bytes a response becomes on the wire. build_wire_head yields the header block
 * and the framing decisions, wire_pieces adds what surrounds the body, and wire() joins the pieces
 * for comparison. Two tests pin down default and handler-set headers; a table then decides between
 * chunks, a Content-Length or neither, and whether a body follows. The date is passed in, so whole
 * texts can be compared.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "wire_response.hpp"

namespace sablo::webdav {
namespace {

namespace http = boost::beast::http;

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char const* kDate = "Tue, 14 Nov 2023 22:13:20 GMT";

// What the socket is given, in its order.
std::string wire(OwnedResponse const& response, RequestFacts const& facts = {})
{
    auto const pieces = wire_pieces(response, facts, kDate);
    // Pieces that do not apply have to be empty: an unchunked response must come out as head and
    // body alone.
    return fmt::format("{}{}{}{}", pieces.head, pieces.chunk_open, pieces.body, pieces.terminator);
}

TEST(WireResponse, DefaultContentTypeOnlyForEmptyBodiesAndTheHandlersWins)
{
    EXPECT_EQ(
        wire(OwnedResponse::empty(http::status::created)),
        "HTTP/1.1 201 Created\r\nContent-Type: text/plain; charset=UTF-8\r\nDate: Tue, 14 Nov 2023 22:13:20 "
        "GMT\r\nServer: sablo-webdav\r\nContent-Length: 0\r\n\r\n");
    // A body without a type gets no default one. The length counts bytes, not characters: five
    // characters of three UTF-8 bytes each make 15.
    EXPECT_EQ(wire(OwnedResponse::text(http::status::not_found, "文件未找到")),
              "HTTP/1.1 404 Not Found\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nServer: sablo-webdav\r\n"
              "Content-Length: 15\r\n\r\n文件未找到");
    // The lower-case name still displaces the default, so the match ignores case. The type is also
    // written ahead of DAV, although it was added after it.
    auto const options = wire(
        OwnedResponse::empty(http::status::ok).with_header("DAV", "1, 2").with_header("content-type", "x/y"));
    EXPECT_THAT(options, HasSubstr("\r\ncontent-type: x/y\r\nDAV: 1, 2\r\n"));
    EXPECT_THAT(options, Not(HasSubstr("text/plain")));
}

TEST(WireResponse, HandlerHeadersFollowTheLayersRules)
{
    // Repeated headers stay separate and in order, and the handler's Date replaces the default.
    // Connection and Transfer-Encoding are dropped, and a Content-Length that is no number gives
    // way to the real 3, because framing belongs to this layer.
    auto const text = wire(OwnedResponse::text(http::status::ok, "abc")
                               .with_header("X-Name", "caf\xC3\xA9")   // outside ASCII: left out
                               .with_header("X-A", "1")
                               .with_header("X-A", "2")
                               .with_header("Connection", "upgrade")
                               .with_header("Transfer-Encoding", "gzip")
                               .with_header("Content-Length", "x")
                               .with_header("Date", "Mon, 01 Jan 2024 00:00:00 GMT"));
    EXPECT_EQ(text,
              "HTTP/1.1 200 OK\r\nX-A: 1\r\nX-A: 2\r\nDate: Mon, 01 Jan 2024 00:00:00 GMT\r\nServer: "
              "sablo-webdav\r\nContent-Length: 3\r\n\r\nabc");
}

// Compares names exactly, case included, and returns an empty string when the response names no
// such header.
std::string header_value(OwnedResponse const& response, std::string_view name)
{
    for (auto const& [key, value] : response.headers)
        if (key == name) return value;
    return {};
}

TEST(WireResponse, FramingByLengthVersionAndStatus)
{
    // The two bodies straddle the bound: one byte less than kChunkedFrom still goes by length,
    // kChunkedFrom itself is chunked.
    std::string const small(kChunkedFrom - 1, 'a');
    std::string const large(kChunkedFrom, 'b');
    // The three flags vary independently: HEAD of a long body announces chunks but sends nothing,
    // and a 204 has neither framing nor body.
    struct Case {
        std::string name;
        OwnedResponse response;
        RequestFacts facts;
        bool chunked;
        bool has_length;
        bool body;
    };
    // The TE rows override the size rule both ways: a one-byte body is chunked when the client
    // lists chunked, and a long one keeps its length when it lists only identity.
    std::vector<Case> const cases = {
        {"below the bound", OwnedResponse::text(http::status::ok, small), {}, false, true, true},
        {"at the bound", OwnedResponse::text(http::status::ok, large), {}, true, false, true},
        {"HEAD announces the GET framing",
         OwnedResponse::text(http::status::ok, large),
         {.head = true},
         true,
         false,
         false},
        {"HEAD of a short body",
         OwnedResponse::text(http::status::ok, small),
         {.head = true},
         false,
         true,
         false},
        {"HTTP/1.0", OwnedResponse::text(http::status::ok, large), {.version = 10}, false, true, true},
        {"TE chunked",
         OwnedResponse::text(http::status::ok, "x"),
         {.te = "trailers, chunked"},
         true,
         false,
         true},
        {"TE identity",
         OwnedResponse::text(http::status::ok, large),
         {.te = "identity;q=1"},
         false,
         true,
         true},
        {"204 has no length", OwnedResponse::empty(http::status::no_content), {}, false, false, false},
        {"304 sends no body", OwnedResponse::text(http::status::not_modified, "x"), {}, false, true, false},
        {"a 304 without a body names no length",
         OwnedResponse::empty(http::status::not_modified).with_header("ETag", "\"t\""),
         {},
         false,
         false,
         false},
        // a song's answer: a client shows its size and progress
        {"a named length is never chunked",
         OwnedResponse::text(http::status::ok, large)
             .with_header("Content-Length", std::to_string(large.size())),
         {},
         false,
         true,
         true},
        {"HEAD of a named length",
         OwnedResponse::empty(http::status::ok).with_header("Content-Length", "3000000"),
         {.head = true},
         false,
         true,
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const head = build_wire_head(c.response, c.facts, kDate);
        EXPECT_EQ(head.chunked, c.chunked);
        EXPECT_EQ(head.text.find("Transfer-Encoding: chunked\r\n") != std::string::npos, c.chunked);
        EXPECT_EQ(head.text.find("Content-Length: ") != std::string::npos, c.has_length);
        // A length named by the handler must reach the head unchanged even when the body is empty,
        // as with 3000000 in the last row.
        if (auto const named = header_value(c.response, "Content-Length"); !named.empty()) {
            EXPECT_THAT(head.text, HasSubstr("\r\nContent-Length: " + named + "\r\n"));
        }
        EXPECT_EQ(head.send_body, c.body);
        auto const text = wire(c.response, c.facts);
        // The head is cut off by its size, which leaves just what follows the blank line.
        auto const sent = text.substr(head.text.size());
        // Without a body not even the closing chunk may follow. Otherwise a chunked body is one
        // single chunk with its size in hexadecimal: "x" becomes "1\r\nx\r\n0\r\n\r\n".
        if (!c.body)
            EXPECT_EQ(sent, "");
        else if (c.chunked)
            EXPECT_EQ(sent, fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", c.response.body.size(), c.response.body));
        else
            EXPECT_EQ(sent, c.response.body);
    }
    // HTTP/1.0 closes by default, so staying open has to be announced; in HTTP/1.1 it is closing
    // that needs the header.
    EXPECT_THAT(wire(OwnedResponse::text(http::status::ok, "x"), {.version = 10}),
                HasSubstr("\r\nConnection: keep-alive\r\n"));
    EXPECT_THAT(wire(OwnedResponse::text(http::status::ok, "x"), {.keep_alive = false}),
                HasSubstr("\r\nConnection: close\r\n"));
}

}   // namespace
}   // namespace sablo::webdav
