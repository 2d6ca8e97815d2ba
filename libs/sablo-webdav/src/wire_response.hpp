#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sablo/webdav/owned_response.hpp"

namespace sablo::webdav {

// What of the request decides how its answer is framed.
struct RequestFacts {
    bool head = false;
    unsigned version = 11;   // 10 or 11
    std::string te{};        // the request's TE header, empty when none
    bool keep_alive = true;
};

// The head of the answer and whether its body goes chunked; `date` is the Date header's value.
struct WireHead {
    std::string text;   // status line and headers, ending in the blank line
    bool chunked = false;
    bool send_body = true;
};

// A body from this size on goes chunked to an HTTP/1.1 client, unless its answer names its length.
inline constexpr std::size_t kChunkedFrom = 32768;
inline constexpr std::string_view kServerName = "sablo-webdav";

WireHead build_wire_head(OwnedResponse const& response, RequestFacts const& request, std::string_view date);

// The answer as it goes on the wire, in this order; a piece not sent is empty.
struct WirePieces {
    std::string head;
    std::string chunk_open{};        // the size line before a chunked body that is not empty
    std::string_view body{};         // views the response's own body
    std::string_view terminator{};   // ends a chunked body: its CRLF, then the last chunk
};

// The head, then the body framed as the head announces: what the socket is given.
WirePieces wire_pieces(OwnedResponse const& response, RequestFacts const& request, std::string_view date);

// The current time as the Date header writes it.
std::string http_date_now();

}   // namespace sablo::webdav
