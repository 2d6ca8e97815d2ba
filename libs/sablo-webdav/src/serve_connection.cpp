#include "serve_connection.hpp"

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "sablo/webdav/handle_request.hpp"
#include "wire_response.hpp"

namespace sablo::webdav {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using Stream = beast::basic_stream<asio::ip::tcp, asio::io_context::executor_type>;

// Sizes on the player are 32-bit: a body of 4 GiB or more can never be stored.
constexpr std::uint64_t kBodyLimit = (std::uint64_t{1} << 32) - 1;
// An idle kept-alive connection gives its place back to waiting clients.
constexpr auto kIdleTimeout = std::chrono::seconds(15);
constexpr auto kTransferTimeout = std::chrono::seconds(120);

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

asio::awaitable<void> write_answer(Stream& stream, OwnedResponse const& response, RequestFacts const& facts)
{
    auto const head = build_wire_head(response, facts, http_date_now());
    std::array<asio::const_buffer, 4> buffers{};
    std::size_t count = 0;
    buffers[count++] = asio::buffer(head.text);
    std::string chunk_open;
    if (head.send_body) {
        if (head.chunked && !response.body.empty()) {
            chunk_open = fmt::format("{:x}\r\n", response.body.size());
            buffers[count++] = asio::buffer(chunk_open);
        }
        if (!response.body.empty()) buffers[count++] = asio::buffer(response.body);
        if (head.chunked)
            buffers[count++] = asio::buffer(response.body.empty() ? std::string_view("0\r\n\r\n")
                                                                  : std::string_view("\r\n0\r\n\r\n"));
    }
    stream.expires_after(kTransferTimeout);
    co_await asio::async_write(stream, std::span(buffers.data(), count), asio::use_awaitable);
}

asio::awaitable<OwnedResponse> answer_safely(std::string method, std::string url, std::string depth,
                                             std::string body, ConnectionShared const& shared)
{
    try {
        auto response = co_await handle_request(std::move(method), std::move(url), std::move(depth),
                                                std::move(body), shared.device, shared.cache);
        co_return response;
    } catch (std::exception const&) {
    }
    co_return OwnedResponse::empty(500);
}

// One request: false when the connection is to be closed afterwards.
asio::awaitable<bool> serve_one(Stream& stream, beast::flat_buffer& buffer, ConnectionShared const& shared)
{
    http::request_parser<http::empty_body> header_parser;
    // the declared length is checked below, where a refusal can still be answered
    header_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(kIdleTimeout);
    co_await http::async_read_header(stream, buffer, header_parser, asio::use_awaitable);
    auto const& head = header_parser.get();
    RequestFacts facts{head.method() == http::verb::head, head.version(), first_header(head, "TE"),
                       header_parser.keep_alive()};
    auto const version = head.version();

    // Refusals come before the body is read; the unread body then ends the connection.
    std::optional<OwnedResponse> refusal;
    if (!host_allowed(first_header(head, "Host"), shared.port))
        refusal = OwnedResponse::text(403, "Host 不允许");
    else if (auto const length = header_parser.content_length(); length && *length > kBodyLimit)
        refusal = OwnedResponse::empty(413);
    if (refusal) {
        facts.keep_alive = false;
        co_await write_answer(stream, *refusal, facts);
        co_return false;
    }

    http::request_parser<http::string_body> parser{std::move(header_parser)};
    parser.body_limit(kBodyLimit);
    auto const& request = parser.get();
    if (beast::iequals(beast::string_view(first_header(request, "Expect")), "100-continue") &&
        version >= 11) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await asio::async_write(stream, asio::buffer(kContinue), asio::use_awaitable);
    }
    bool body_complete = true;
    if (!parser.is_done()) {
        stream.expires_after(kTransferTimeout);
        beast::error_code ec;
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::body_limit) {
            facts.keep_alive = false;
            co_await write_answer(stream, OwnedResponse::empty(413), facts);
            co_return false;
        }
        // A body that breaks off reaches the handler with what arrived.
        body_complete = !ec;
    }
    if (!body_complete) facts.keep_alive = false;

    auto depth = first_header(request, "Depth");
    if (request.find("Depth") == request.end()) depth = "1";
    auto response =
        co_await answer_safely(std::string(request.method_string()), std::string(request.target()),
                               std::move(depth), std::move(parser.get().body()), shared);
    co_await write_answer(stream, response, facts);
    co_return facts.keep_alive;
}

}   // namespace

asio::awaitable<void> serve_connection(Socket socket, ConnectionShared shared)
{
    Stream stream(std::move(socket));
    beast::flat_buffer buffer;
    try {
        for (;;) {
            auto const again = co_await serve_one(stream, buffer, shared);
            if (!again) break;
        }
    } catch (std::exception const&) {
        // a client that went away, a timeout or a malformed request: the connection ends quietly
    }
    beast::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    stream.socket().close(ignored);
}

void refuse_connection(int descriptor)
{
    static constexpr std::string_view kRefusal =
        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] auto const sent = ::send(descriptor, kRefusal.data(), kRefusal.size(), MSG_NOSIGNAL);
}

}   // namespace sablo::webdav
