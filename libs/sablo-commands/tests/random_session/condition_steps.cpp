#include <array>
#include <iterator>

#include "random_session/session.hpp"

// A client that names the version it listed (If-Match, If-None-Match) and meets another: the
// request answers 412 and changes nothing.
namespace sablo::commands::random_session {

asio::awaitable<void> Session::share_conditional_change()
{
    // a listing now; the tag the last step left a name with is stale when its song changed since
    auto const now = co_await tagged_names();
    if (now.empty()) co_return;
    auto const picked = std::next(now.begin(), static_cast<std::ptrdiff_t>(below(now.size())));
    auto const& href = picked->first;
    auto const was = tagged_.find(href);
    bool const changed = was != tagged_.end() && was->second.etag != picked->second.etag;
    // a tag no version has: one the share never gives
    auto const stale = changed ? was->second.etag : std::string("\"file-stale\"");
    struct Attempt {
        std::string method;
        webdav::RequestHeaders headers;
    };
    std::vector<Attempt> const attempts = {{"DELETE", {.if_match = stale}},
                                           {"DELETE", {.if_none_match = picked->second.etag}},
                                           {"PUT", {.if_match = stale}},
                                           {"PUT", {.if_none_match = "*"}}};
    auto const& attempt = attempts[below(attempts.size())];
    auto const before = std::array{player_->files(core::kInternalMemory), player_->files(core::kSdCard)};
    auto const body = attempt.method == "PUT" ? body_of(new_song(core::kInternalMemory)) : std::string();
    // nothing else comes in: the condition is the client's look at what it listed just now
    auto const running = std::exchange(step_running_, false);
    auto const response =
        co_await webdav::handle_request(attempt.method, href, "1", body, c_.context.state.device,
                                        share_cache_, share_stopped_, {}, {}, attempt.headers);
    step_running_ = running;
    auto const what =
        fmt::format("share {} '{}' If-Match {} If-None-Match {}{}", attempt.method, href,
                    attempt.headers.if_match.value_or("-"), attempt.headers.if_none_match.value_or("-"),
                    changed ? " (the tag it was listed with)" : "");
    // a name a PUT could not store is refused before its condition is asked
    bool const refused_name = attempt.method == "PUT" && response.status == 403;
    if (!refused_name && !expect_status(response, 412, what)) co_return;
    if (before != std::array{player_->files(core::kInternalMemory), player_->files(core::kSdCard)})
        fail(what + " answered 412 and changed the player");
}

}   // namespace sablo::commands::random_session
