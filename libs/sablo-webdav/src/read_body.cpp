/*
 * Reads a request body into the parser's string until the parser is done or a bound is hit. Before
 * a read the body's share of memory is grown if it has one; after it the error, the unit's room
 * and the client's pace are checked in turn. The outcome comes back in BodyRead.
 */
#include "read_body.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "sablo/core/api/upload_header.hpp"

namespace sablo::webdav {
namespace {

// The most one read may add to the body: the unparsed bytes a connection holds.
constexpr std::uint64_t kReadAhead = std::uint64_t{64} * 1024;

std::span<std::uint8_t const> bytes_of(std::string const& body)
{
    return std::span(reinterpret_cast<std::uint8_t const*>(body.data()), body.size());
}

}   // namespace

asio::awaitable<BodyRead> read_body(Stream& stream, boost::beast::flat_buffer& buffer, BodyParser& parser,
                                    SlowBodyRule rule, BodyTaking taking)
{
    auto& body = parser.get().body();
    auto const limit = taking.limit;
    // the room and the tag the body declares, once its first bytes are in
    std::optional<std::uint64_t> allowed;
    std::size_t this_window = 0;
    stream.expires_after(rule.window);
    while (!parser.is_done()) {
        if (taking.share && body.capacity() - body.size() < kReadAhead) {
            // Capacity doubles up to the limit, so a full 64 KiB body asks for 128 KiB; the share
            // must grow before the string does.
            auto const want = std::min(std::max<std::uint64_t>(body.size() + kReadAhead, 2 * body.capacity()),
                                       limit + kReadAhead);
            if (!taking.share->grow_to(want, taking.wait)) co_return BodyRead{BodyEnd::no_budget, {}};
            body.reserve(want);
        }
        boost::beast::error_code ec;
        auto const read = co_await boost::beast::http::async_read_some(
            stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return BodyRead{BodyEnd::read, ec};
        if (taking.room && !allowed && body.size() >= core::kSongHeadSize) {
            auto constexpr unknown = std::numeric_limits<std::uint64_t>::max();
            // With the largest total in place of the unknown length, the difference is the tag's
            // size: room 1000 and a tag of 200 let the body reach 1200.
            auto const tag = unknown - core::stored_song_size(bytes_of(body), unknown);
            allowed = *taking.room + tag;
        }
        if (allowed && body.size() > *allowed) co_return BodyRead{BodyEnd::no_room, {}};
        this_window += read;
        // A slower client keeps its old deadline, which then ends the read with an error.
        if (this_window >= rule.min_bytes) {
            this_window = 0;
            stream.expires_after(rule.window);
        }
    }
    // Also judges a body shorter than kSongHeadSize, for which `allowed` was never set.
    if (taking.room && core::stored_song_size(bytes_of(body), body.size()) > *taking.room)
        co_return BodyRead{BodyEnd::no_room, {}};
    co_return BodyRead{};
}

}   // namespace sablo::webdav
