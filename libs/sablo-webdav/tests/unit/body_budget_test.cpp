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

}   // namespace
}   // namespace sablo::webdav
