#include "sablo/core/async_mutex.hpp"

#include <atomic>
#include <thread>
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
    for (int id = 0; id < 4; ++id)
        asio::co_spawn(context, worker(id), asio::detached);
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
    while (!other_work_ran)
        std::this_thread::yield();
    EXPECT_EQ(done, 0);
    holder.reset();
    pool.join();
    EXPECT_EQ(done, 50);
}

// The device slot is taken from every runtime thread at once; ownership handed from one thread
// to a waiter on another must still let only one holder in at a time, and lose no waiter.
TEST(AsyncMutex, ExcludesAcrossThreadsOfAPool)
{
    AsyncMutex mutex;
    asio::thread_pool pool(4);
    std::atomic<int> inside = 0;
    std::atomic<int> overlaps = 0;
    int unguarded = 0;   // a plain counter: torn increments would show without exclusion
    for (int i = 0; i < 400; ++i)
        asio::co_spawn(
            pool,
            [&]() -> asio::awaitable<void> {
                auto guard = co_await mutex.lock();
                if (inside.fetch_add(1) != 0) ++overlaps;
                int const seen = unguarded;
                co_await asio::post(pool, asio::use_awaitable);   // resume possibly on another thread
                unguarded = seen + 1;
                inside.fetch_sub(1);
            },
            asio::detached);
    pool.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(unguarded, 400);
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, MovedGuardReleasesOnce)
{
    AsyncMutex mutex;
    auto first = mutex.try_lock();
    ASSERT_TRUE(first);
    AsyncMutex::Guard moved = std::move(*first);
    first.reset();
    EXPECT_FALSE(mutex.try_lock()) << "the moved-from guard must not have released the lock";
    AsyncMutex::Guard other;
    other = std::move(moved);
    EXPECT_TRUE(other.owns_lock());
    other.release();
    auto again = mutex.try_lock();
    EXPECT_TRUE(again);
}

}   // namespace
}   // namespace sablo::core
