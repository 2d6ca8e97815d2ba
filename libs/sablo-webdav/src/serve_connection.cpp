#include "serve_connection.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "body_budget.hpp"
#include "errors.hpp"
#include "methods/methods.hpp"
#include "read_body.hpp"
#include "request_slots.hpp"
#include "sablo/core/api/upload_header.hpp"
#include "sablo/core/platform.hpp"
#include "sablo/webdav/handle_request.hpp"
#include "share_run.hpp"
#include "wire_response.hpp"

namespace sablo::webdav {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Sizes on the player are 32-bit: a body of 4 GiB or more can never be stored.
constexpr std::uint64_t kBodyLimit = (std::uint64_t{1} << 32) - 1;
// A refused body this small is read all the same, so its connection can stay open.
constexpr std::uint64_t kSmallBody = std::uint64_t{64} * 1024;
// A PUT's body when the player cannot tell the unit's room: a song is far smaller.
constexpr std::uint64_t kUnknownRoomLimit = std::uint64_t{64} << 20;
// A GET whose song's share came free while it waited asks the player again; the song may have
// grown in between, so it gives up after a few rounds.
constexpr int kAnswerAttempts = 3;
// How long the start of a body is waited for, to see whether it begins with a tag.
constexpr auto kTagWait = std::chrono::milliseconds(1000);
// Only a PUT's body is used; another method's (a PROPFIND's XML) is small, and one held whole
// must not be a way to fill the memory.
constexpr std::uint64_t kOtherBodyLimit = std::uint64_t{1} << 20;
// An idle kept-alive connection gives its place back to waiting clients.
constexpr auto kIdleTimeout = std::chrono::seconds(15);
constexpr auto kLinger = std::chrono::seconds(2);
// Writing an answer; reading a body is bounded by the slow-body rule instead.
constexpr auto kTransferTimeout = std::chrono::seconds(120);
// What the parser has not taken yet: far above a request's header limit, while a chunk line or a
// trailer that never ends is refused once it fills this instead of being held.
constexpr std::size_t kUnparsedLimit = std::size_t{64} * 1024;

bool host_allowed(std::string_view host, std::uint16_t port)
{
    auto const suffix = fmt::format(":{}", port);
    if (!host.ends_with(suffix)) return false;
    auto const name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || beast::iequals(beast::string_view(name.data(), name.size()), "localhost");
}

std::string first_header(http::fields const& fields, std::string_view name)
{
    auto const found = fields.find(beast::string_view(name.data(), name.size()));
    if (found == fields.end()) return {};
    return std::string(found->value());
}

// Every line of the header, joined as one list; nothing when there is none.
std::optional<std::string> header_list(http::fields const& fields, std::string_view name)
{
    std::optional<std::string> joined;
    auto const [first, last] = fields.equal_range(beast::string_view(name.data(), name.size()));
    for (auto at = first; at != last; ++at) {
        if (joined)
            *joined += ", ";
        else
            joined.emplace();
        *joined += std::string_view(at->value().data(), at->value().size());
    }
    return joined;
}

RequestHeaders headers_of(http::fields const& fields)
{
    return {header_list(fields, "If-Match"), header_list(fields, "If-None-Match"),
            fields.find(http::field::content_range) != fields.end()};
}

asio::awaitable<void> write_answer(Stream& stream, OwnedResponse const& response, RequestFacts const& facts)
{
    auto const pieces = wire_pieces(response, facts, http_date_now());
    std::array<asio::const_buffer, 4> const buffers{
        asio::buffer(pieces.head), asio::buffer(pieces.chunk_open), asio::buffer(pieces.body),
        asio::buffer(pieces.terminator)};
    stream.expires_after(kTransferTimeout);
    co_await asio::async_write(stream, buffers, asio::use_awaitable);
}

asio::awaitable<OwnedResponse> answer_safely(std::string method, std::string url, std::string depth,
                                             std::string body, RequestHeaders headers,
                                             ConnectionShared const& shared, AnswerRoom const& answer_room)
{
    try {
        auto response = co_await handle_request(
            std::move(method), std::move(url), std::move(depth), std::move(body), shared.device, shared.cache,
            shared.run->stopped_flag(), answer_room, shared.hold_change, std::move(headers));
        co_return response;
    } catch (std::exception const&) {
    }
    co_return OwnedResponse::empty(http::status::internal_server_error);
}

// The answer a request the parser refused still gets before its connection ends; nothing for a
// client that left or timed out.
std::optional<http::status> broken_request_status(beast::error_code const& ec)
{
    if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
    if (ec.category() != http::make_error_code(http::error::end_of_stream).category()) return std::nullopt;
    if (ec == http::error::end_of_stream) return std::nullopt;
    return http::status::bad_request;
}

asio::awaitable<void> refuse_broken(Stream& stream, beast::error_code const& ec)
{
    auto const status = broken_request_status(ec);
    if (!status) co_return;
    // named, not temporaries: g++ 12 destroys a temporary of a co_await's operand twice
    RequestFacts const facts{.keep_alive = false};
    auto const answer = OwnedResponse::empty(*status);
    co_await write_answer(stream, answer, facts);
}

asio::awaitable<PutDecision> decision_held(std::string const& url, RequestHeaders const& headers,
                                           ConnectionShared const& shared)
{
    RequestSlots::Held const held(*shared.slots);
    auto const stopped = shared.run->stopped_flag();
    auto decision = co_await decide_put(url, headers, *shared.device, *shared.cache, stopped.get());
    co_return decision;
}

// The first bytes of the body, read into `buffer` ahead of the parser: `count` of them, or what
// came before the client ended or paused for kTagWait (a client may wait for the answer before it
// sends the body). The wait blocks only the connection's own thread.
asio::awaitable<std::span<std::uint8_t const>> peek_body(Stream& stream, beast::flat_buffer& buffer,
                                                         std::size_t count)
{
    while (buffer.size() < count) {
        pollfd watched{stream.socket().native_handle(), POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(kTagWait.count())) <= 0) break;
        beast::error_code ec;
        auto const read = co_await stream.async_read_some(buffer.prepare(count - buffer.size()),
                                                          asio::redirect_error(asio::use_awaitable, ec));
        buffer.commit(read);
        if (ec) break;
    }
    auto const data = buffer.data();
    co_return std::span(static_cast<std::uint8_t const*>(data.data()), std::min(data.size(), count));
}

// One request: false when the connection is to be closed afterwards.
asio::awaitable<bool> serve_one(Stream& stream, beast::flat_buffer& buffer, ConnectionShared const& shared)
{
    http::request_parser<http::empty_body> header_parser;
    // the declared length is checked below, where a refusal can still be answered
    header_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(kIdleTimeout);
    beast::error_code ec;
    co_await http::async_read_header(stream, buffer, header_parser,
                                     asio::redirect_error(asio::use_awaitable, ec));
    // after the stop nothing more is handled
    if (shared.run->stopped()) co_return false;
    if (ec) {
        co_await refuse_broken(stream, ec);
        co_return false;
    }
    auto const& head = header_parser.get();
    RequestFacts facts{head.method() == http::verb::head, head.version(), first_header(head, "TE"),
                       header_parser.keep_alive()};
    auto const version = head.version();
    auto const length = header_parser.content_length();
    bool const put = head.method() == http::verb::put;
    auto body_limit = put ? kUnknownRoomLimit : kOtherBodyLimit;
    auto& budget = shared.slots->bodies();
    auto const wait = shared.slots->budget_wait();
    // the head goes with its parser into the body's parser below
    bool continued =
        version < 11 || !beast::iequals(beast::string_view(first_header(head, "Expect")), "100-continue");
    auto const send_continue = [&]() -> asio::awaitable<void> {
        if (continued) co_return;
        continued = true;
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await asio::async_write(stream, asio::buffer(kContinue), asio::use_awaitable);
    };

    // Whatever does not hang on the body is answered before any of it is read; the unread body
    // then ends the connection.
    std::optional<OwnedResponse> refusal;
    std::optional<std::uint64_t> room;
    if (!host_allowed(first_header(head, "Host"), shared.port)) {
        refusal = OwnedResponse::text(http::status::forbidden, std::string(kHostRefused));
    } else if (length && *length > (put ? kBodyLimit : kOtherBodyLimit)) {
        refusal = OwnedResponse::empty(http::status::payload_too_large);
    } else if (put) {
        auto decision = co_await decision_held(std::string(head.target()), headers_of(head), shared);
        // the handler gives the same answer after a small body
        if (!length || *length > kSmallBody || shared.run->stopped()) refusal = std::move(decision.answer);
        room = decision.room;
        if (room) body_limit = std::min(kBodyLimit, budget.total());
    }
    // The upload stores the sound without its tag: a declared length over the room is judged on
    // the tag its first bytes declare.
    if (!refusal && room && length && *length > *room) {
        co_await send_continue();
        auto const start = co_await peek_body(stream, buffer, core::kSongHeadSize);
        if (core::stored_song_size(start, *length) > *room)
            refusal = OwnedResponse::empty(http::status::insufficient_storage);
    }
    if (!refusal && length && *length > body_limit)
        refusal = OwnedResponse::empty(http::status::payload_too_large);
    // a declared body takes its share at once, a chunked one as its bytes come
    std::optional<BodyBudget::Share> held_body;
    if (!refusal && put && length.value_or(1) > 0) {
        held_body = budget.take(length.value_or(0), wait);
        if (!held_body)
            refusal = OwnedResponse::text(http::status::service_unavailable, std::string(kBodiesBusy));
        else if (shared.run->stopped())
            refusal = share_stopped_response();
    }
    if (refusal) {
        facts.keep_alive = false;
        co_await write_answer(stream, *refusal, facts);
        co_return false;
    }

    BodyParser parser{std::move(header_parser)};
    parser.body_limit(body_limit);
    co_await send_continue();
    if (!parser.is_done()) {
        // Only a whole body reaches the handler: a cut-off one stores nothing.
        BodyTaking const taking{body_limit, !length && held_body ? &*held_body : nullptr, wait, room};
        auto const end = co_await read_body(stream, buffer, parser, shared.slow_body, taking);
        std::optional<OwnedResponse> cut;
        if (shared.run->stopped())
            cut = share_stopped_response();
        else if (end.outcome == BodyEnd::no_budget)
            cut = OwnedResponse::text(http::status::service_unavailable, std::string(kBodiesBusy));
        else if (end.outcome == BodyEnd::no_room || end.error == http::error::body_limit)
            cut = OwnedResponse::empty(room ? http::status::insufficient_storage
                                            : http::status::payload_too_large);
        if (cut) {
            facts.keep_alive = false;
            co_await write_answer(stream, *cut, facts);
            co_return false;
        }
        if (end.error) {
            co_await refuse_broken(stream, end.error);
            co_return false;
        }
    }

    auto const& request = parser.get();
    std::string const method(request.method_string());
    std::string const target(request.target());
    auto depth = first_header(request, "Depth");
    if (request.find("Depth") == request.end()) depth = "1";
    auto const headers = headers_of(request);
    auto body = std::move(parser.get().body());
    bool const reads_song = method == "GET" || method == "HEAD";

    // An answer is held until it is written, within the answers' share of the memory. A song is
    // read only once its share is held: asked for under the hold without waiting, and, when it is
    // not free, waited for with the player let go, so a slow reader never holds the player.
    auto& answers = shared.slots->answers();
    std::optional<BodyBudget::Share> held_answer;
    std::optional<std::uint64_t> wanted;
    auto const hold_answer = [&](std::uint64_t bytes, std::chrono::milliseconds within) {
        bytes = std::min(bytes, answers.total());
        if (held_answer) return held_answer->grow_to(bytes, within);
        held_answer = answers.take(bytes, within);
        return held_answer.has_value();
    };
    AnswerRoom const answer_room = [&](std::uint64_t bytes) {
        if (hold_answer(bytes, std::chrono::milliseconds(0))) return true;
        wanted = bytes;
        return false;
    };
    OwnedResponse response;
    for (int attempt = 0; attempt < kAnswerAttempts; ++attempt) {
        wanted.reset();
        {
            RequestSlots::Held const held(*shared.slots);
            // named: g++ 12 destroys a temporary of a co_await's operand twice; a GET's small body
            // is kept for the next round
            auto request_body = reads_song ? body : std::exchange(body, {});
            response = co_await answer_safely(method, target, depth, std::move(request_body), headers, shared,
                                              answer_room);
        }
        if (!wanted || !hold_answer(*wanted, wait)) break;
    }
    held_body.reset();
    bool const answer_held = hold_answer(response.body.size(), wait);
    if (!answer_held)
        response = OwnedResponse::text(http::status::service_unavailable, std::string(kAnswersBusy));
    // a request that took the player before the stop finishes, and its connection ends with it
    if (!answer_held || shared.run->stopped()) facts.keep_alive = false;
    co_await write_answer(stream, response, facts);
    co_return facts.keep_alive;
}

// What the client still sends after the last answer is read and dropped for a moment: a close
// with data unread resets the connection, and the reset can take the answer with it.
asio::awaitable<void> drop_the_rest(Stream& stream)
{
    stream.expires_after(kLinger);
    std::array<char, 16384> sink{};
    beast::error_code ec;
    while (!ec)
        co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
}

}   // namespace

asio::awaitable<void> serve_connection(Socket socket, ConnectionShared shared)
{
    Stream stream(std::move(socket));
    beast::flat_buffer buffer{kUnparsedLimit};
    auto const opened = shared.run->open(stream.socket().native_handle());
    try {
        while (opened) {
            auto const again = co_await serve_one(stream, buffer, shared);
            if (!again) break;
        }
    } catch (std::exception const&) {
        // a client that went away, a timeout or a malformed request: the connection ends quietly
    }
    beast::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    co_await drop_the_rest(stream);
    if (opened) shared.run->close(*opened);
    stream.socket().close(ignored);
}

void refuse_connection(int descriptor)
{
    static constexpr std::string_view kRefusal =
        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] auto const sent =
        core::send_without_sigpipe(descriptor, kRefusal.data(), kRefusal.size());
}

}   // namespace sablo::webdav
