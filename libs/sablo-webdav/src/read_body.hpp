#pragma once
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "sablo/core/asio.hpp"
#include "sablo/webdav/server.hpp"

namespace sablo::webdav {

using Stream = boost::beast::basic_stream<asio::ip::tcp, asio::io_context::executor_type>;
using BodyParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Reads the rest of the request's body, holding the client to the rule: each window must bring
// at least its bytes, or the stream times out and is closed. The error that ended the read, if any.
asio::awaitable<boost::beast::error_code> read_body(Stream& stream, boost::beast::flat_buffer& buffer,
                                                    BodyParser& parser, SlowBodyRule rule);

}   // namespace sablo::webdav
