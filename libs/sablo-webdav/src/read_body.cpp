#include "read_body.hpp"

namespace sablo::webdav {

asio::awaitable<boost::beast::error_code> read_body(Stream& stream, boost::beast::flat_buffer& buffer,
                                                    BodyParser& parser, SlowBodyRule rule)
{
    std::size_t this_window = 0;
    stream.expires_after(rule.window);
    while (!parser.is_done()) {
        boost::beast::error_code ec;
        auto const read = co_await boost::beast::http::async_read_some(
            stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ec;
        this_window += read;
        if (this_window >= rule.min_bytes) {
            this_window = 0;
            stream.expires_after(rule.window);
        }
    }
    co_return boost::beast::error_code{};
}

}   // namespace sablo::webdav
