/*
 * Turns a handler's response into the bytes of an HTTP answer: build_wire_head filters the header
 * fields and settles the framing, and wire_pieces puts the size line and the terminator round the
 * body to match. Framing headers are written here from the status, the body and the request; of
 * the handler's own only the number in a valid Content-Length is kept. The pieces view the
 * response's body, so the response must outlive them.
 */
#include "wire_response.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

#include "sablo/webdav/prop_entry.hpp"

namespace sablo::webdav {
namespace {

namespace beast = boost::beast;

bool iequals(std::string_view a, std::string_view b) noexcept
{
    return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

// A CR or LF let through would end the header line early and start another one.
bool is_plain_ascii(std::string_view text) noexcept
{
    for (auto const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte == '\r' || byte == '\n' || byte == 0) return false;
    }
    return true;
}

std::optional<std::uint64_t> decimal(std::string_view text)
{
    // Nineteen digits at most cannot overflow: 9,999,999,999,999,999,999 is below 2^64, about
    // 1.8e19, while twenty digits could wrap.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (auto const c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

bool names_coding(std::string_view te, std::string_view coding)
{
    // "TE: trailers, chunked;q=0.5": a comma-separated list; parameters after ';'.
    std::size_t start = 0;
    while (start <= te.size()) {
        auto const end = std::min(te.find(',', start), te.size());
        auto item = te.substr(start, end - start);
        item = item.substr(0, item.find(';'));
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (iequals(item, coding)) return true;
        start = end + 1;
    }
    return false;
}

}   // namespace

WireHead build_wire_head(OwnedResponse const& response, RequestFacts const& request, std::string_view date)
{
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    std::optional<std::size_t> content_type;
    if (response.body.empty()) {
        content_type = 0;
        fields.emplace_back("Content-Type", "text/plain; charset=UTF-8");
    }
    std::optional<std::uint64_t> announced;
    for (auto const& [name, value] : response.headers) {
        if (name.empty() || !is_plain_ascii(name) || !is_plain_ascii(value)) continue;
        if (iequals(name, "Content-Type")) {
            // A Content-Type replaces the default or an earlier one in its place, so the head
            // carries one at most and the last one given wins.
            if (content_type)
                fields[*content_type] = {name, value};
            else {
                content_type = fields.size();
                fields.emplace_back(name, value);
            }
        } else if (iequals(name, "Content-Length")) {
            // A value that is no plain decimal is dropped and the body's own size is used.
            if (auto const length = decimal(value)) announced = length;
        } else if (iequals(name, "Connection") || iequals(name, "Trailer") ||
                   iequals(name, "Transfer-Encoding") || iequals(name, "Upgrade")) {
            continue;
        } else {
            fields.emplace_back(name, value);
        }
    }
    auto const has = [&](std::string_view name) {
        for (auto const& field : fields)
            if (iequals(field.first, name)) return true;
        return false;
    };

    auto const status = response.status;
    auto const length = announced.value_or(response.body.size());
    // HTTP forbids a length on 1xx and 204 answers; a 304 names one only as its 200 would.
    bool const no_length =
        status < 200 || status == 204 || (status == 304 && !announced && response.body.empty());
    bool chunked = false;
    // a length the handler names is sent as it is: a song's, so a client can show its size
    if (!no_length && request.version >= 11 && !announced) {
        // The client's TE comes before the size rule, and chunked wins where it names both. An
        // HTTP/1.0 client does not get here and keeps a plain length.
        if (names_coding(request.te, "chunked"))
            chunked = true;
        else if (names_coding(request.te, "identity"))
            chunked = false;
        else
            chunked = length >= kChunkedFrom;
    }

    WireHead head;
    head.chunked = chunked;
    // A HEAD answer keeps the framing headers of its GET; the body alone is held back.
    head.send_body = !request.head && status >= 200 && status != 204 && status != 304;
    auto out = std::back_inserter(head.text);
    auto const reason = beast::http::obsolete_reason(static_cast<beast::http::status>(status));
    fmt::format_to(out, "HTTP/{}.{} {} {}\r\n", request.version / 10, request.version % 10, status,
                   std::string_view(reason.data(), reason.size()));
    for (auto const& [name, value] : fields)
        fmt::format_to(out, "{}: {}\r\n", name, value);
    if (!has("Date")) fmt::format_to(out, "Date: {}\r\n", date);
    if (!has("Server")) fmt::format_to(out, "Server: {}\r\n", kServerName);
    if (chunked)
        head.text += "Transfer-Encoding: chunked\r\n";
    else if (!no_length)
        fmt::format_to(out, "Content-Length: {}\r\n", length);
    // HTTP/1.1 keeps a connection open by default and HTTP/1.0 closes it, so the header is written
    // only where the answer departs from that or ends the connection.
    if (!request.keep_alive)
        head.text += "Connection: close\r\n";
    else if (request.version < 11)
        head.text += "Connection: keep-alive\r\n";
    head.text += "\r\n";
    return head;
}

WirePieces wire_pieces(OwnedResponse const& response, RequestFacts const& request, std::string_view date)
{
    auto head = build_wire_head(response, request, date);
    WirePieces pieces{std::move(head.text)};
    if (!head.send_body) return pieces;
    pieces.body = response.body;
    if (!head.chunked) return pieces;
    // A size line of 0 is itself the last chunk, so an empty body gets no chunk_open. A body of
    // 40,000 bytes opens with "9c40".
    if (response.body.empty()) {
        pieces.terminator = "0\r\n\r\n";
    } else {
        pieces.chunk_open = fmt::format("{:x}\r\n", response.body.size());
        pieces.terminator = "\r\n0\r\n\r\n";
    }
    return pieces;
}

std::string http_date_now()
{
    auto const secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A clock set before 1970 counts negative and would wrap to a huge unsigned value, so it is
    // taken as 0.
    return format_http_date(secs > 0 ? static_cast<std::uint64_t>(secs) : 0);
}

}   // namespace sablo::webdav
