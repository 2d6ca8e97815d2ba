#include <gmock/gmock.h>

#include <thread>

#include "body_budget.hpp"

namespace sablo::webdav {
namespace {

using namespace std::chrono_literals;

TEST(BodyBudget, BodiesTakeTheirShareOrWaitForItAndNeverExceedTheTotal)
{
    BodyBudget budget(100);
    EXPECT_FALSE(budget.take(101, 0ms));   // can never fit
    auto first = budget.take(60, 0ms);
    ASSERT_TRUE(first);
    auto second = budget.take(40, 0ms);
    ASSERT_TRUE(second);
    EXPECT_FALSE(budget.take(1, 0ms));   // all of it is held

    std::optional<BodyBudget::Share> waited;
    std::thread waiter([&] { waited = budget.take(50, std::chrono::hours(1)); });
    first.reset();   // what a finished body gives back lets the waiting one in
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(budget.take(11, 0ms));
    EXPECT_TRUE(budget.take(10, 0ms));
}

// A chunked body's share grows as its bytes come, waiting for what others give back; an answer
// larger than the whole budget takes all of it once nothing else is held.
TEST(BodyBudget, SharesGrowWithinTheTotalAndTheLargestTakesAllOnceFree)
{
    BodyBudget budget(100);
    auto chunked = budget.take(0, 0ms);
    ASSERT_TRUE(chunked);
    EXPECT_TRUE(chunked->grow_to(30, 0ms));
    auto other = budget.take(60, 0ms);
    ASSERT_TRUE(other);
    EXPECT_FALSE(chunked->grow_to(50, 0ms));   // 10 free, 20 more asked
    EXPECT_EQ(chunked->bytes(), 30u);          // what it held stays held
    EXPECT_FALSE(budget.take_at_most_all(1000, 0ms));

    std::thread freeing([&] {
        std::this_thread::sleep_for(20ms);
        other.reset();
    });
    EXPECT_TRUE(chunked->grow_to(90, std::chrono::hours(1)));
    freeing.join();
    chunked.reset();
    auto all = budget.take_at_most_all(1000, 0ms);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->bytes(), 100u);
    EXPECT_FALSE(budget.take(1, 0ms));
}

}   // namespace
}   // namespace sablo::webdav
