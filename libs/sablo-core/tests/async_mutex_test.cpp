#include "sablo/core/async_mutex.hpp"

#include <atomic>
#include <vector>

#include <gmock/gmock.h>

namespace sablo::core {
namespace {

using ::testing::ElementsAre;

TEST(AsyncMutex, TryLockFailsWhileHeldAndSucceedsAfterRelease)
{
    AsyncMutex mutex;
    auto guard = mutex.try_lock();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(mutex.try_lock());
    guard->release();
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, WaitersRunOneAtATimeInArrivalOrder)
{
    AsyncMutex mutex;
    asio::io_context context;
    std::vector<int> order;
    int inside = 0;
    int most_inside = 0;
    auto worker = [&](int id) -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        most_inside = std::max(most_inside, ++inside);
        order.push_back(id);
        // Give the others a chance to barge in while the lock is held.
        co_await asio::post(context, asio::use_awaitable);
        co_await asio::post(context, asio::use_awaitable);
        --inside;
    };
    for (int id = 0; id < 4; ++id) asio::co_spawn(context, worker(id), asio::detached);
    context.run();
    EXPECT_EQ(most_inside, 1);
    EXPECT_THAT(order, ElementsAre(0, 1, 2, 3));
}

// Waiting for the lock must suspend the coroutine, not block its thread: a single-thread pool
// still makes progress with many commands queued behind the holder.
TEST(AsyncMutex, WaitingDoesNotBlockTheThread)
{
    AsyncMutex mutex;
    asio::thread_pool pool(1);
    std::atomic<int> done = 0;
    auto holder = mutex.try_lock();
    for (int i = 0; i < 50; ++i)
        asio::co_spawn(
            pool,
            [&]() -> asio::awaitable<void> {
                auto guard = co_await mutex.lock();
                ++done;
            },
            asio::detached);
    std::atomic<bool> other_work_ran = false;
    asio::post(pool, [&] { other_work_ran = true; });
    while (!other_work_ran) std::this_thread::yield();
    EXPECT_EQ(done, 0);
    holder.reset();
    pool.join();
    EXPECT_EQ(done, 50);
}

}  // namespace
}  // namespace sablo::core
