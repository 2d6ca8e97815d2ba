#include <chrono>
#include <future>

#include <gmock/gmock.h>

#include "player_commands.hpp"

namespace sablo::commands {
namespace {

using namespace std::chrono_literals;

// Commands queued behind the device slot are suspended, not parked on runtime threads: with more
// waiters than threads, a command that needs no player still runs, and every waiter answers once
// the slot is free.
TEST(Concurrency, WaitersForThePlayerDoNotStarveTheRuntime)
{
    test::PlayerCommands c;
    c.player->seed(0, test::song(1, 1, "A"));
    c.open();

    auto held = c.context.state.device->try_lock();
    ASSERT_TRUE(held.has_value());
    std::vector<std::promise<Reply>> waiting(16);
    std::vector<std::future<Reply>> replies;
    replies.reserve(waiting.size());
    for (auto& promise : waiting)
        replies.push_back(promise.get_future());
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        auto const* name = i % 2 ? "list_songs" : "is_connected";
        c.dispatcher.dispatch(name, R"({"memUnit": 0})",
                              [&reply = waiting[i]](Reply r) { reply.set_value(std::move(r)); });
    }

    std::promise<Reply> free_command;
    c.dispatcher.dispatch("preview_slug", R"({"items": [[1, 0, "abc"]]})",
                          [&free_command](Reply r) { free_command.set_value(std::move(r)); });
    auto answered = free_command.get_future();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(answered.get().ok);
    EXPECT_EQ(replies[0].wait_for(50ms), std::future_status::timeout);

    held->release();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        ASSERT_EQ(replies[i].wait_for(10s), std::future_status::ready);
        auto const r = replies[i].get();
        EXPECT_TRUE(r.ok) << r.value;
        if (i % 2 == 0) {
            EXPECT_EQ(r.value, "true");
        }
    }
}

}   // namespace
}   // namespace sablo::commands
