#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "body_budget.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/webdav/server.hpp"

namespace sablo::webdav {

using Stream = boost::beast::basic_stream<asio::ip::tcp, asio::io_context::executor_type>;
using BodyParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// What a body may take while it comes. A chunked body's share of the bodies' memory (`share`)
// grows ahead of its bytes, each step waiting at most `wait`. A song's body stops at the unit's
// room (`room`) for what the upload stores: the sound, without the ID3v2 tag it begins with.
struct BodyTaking {
    std::uint64_t limit = 0;   // the parser's body limit
    BodyBudget::Share* share = nullptr;
    std::chrono::milliseconds wait{};
    std::optional<std::uint64_t> room{};
};

enum class BodyEnd { read, no_budget, no_room };

struct BodyRead {
    BodyEnd outcome = BodyEnd::read;
    boost::beast::error_code error{};   // what ended the read early, if anything did
};

// Reads the rest of the request's body, holding the client to the rule: each window must bring
// at least its bytes, or the stream times out and is closed.
asio::awaitable<BodyRead> read_body(Stream& stream, boost::beast::flat_buffer& buffer, BodyParser& parser,
                                    SlowBodyRule rule, BodyTaking taking);

}   // namespace sablo::webdav
