/*
 * These tests fix the rules of a per-unit store of song lists: a list is handed back only while it
 * is under ten seconds old, and only units 0 and 1 have a slot. Age is tested by moving a
 * hand-driven clock between store and fresh, so no test has to wait.
 */
#include <chrono>

#include <gmock/gmock.h>

#include "sablo/commands/song_cache.hpp"

namespace sablo::commands {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Optional;

struct ManualClock {
    // One hour leaves room to step back: the -5s case reads 3595s.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    SongCache::Clock clock()
    {
        // The lambda reads now through this, so later changes to it reach the cache; the
        // ManualClock must outlive that use and stay where it is.
        return [this] { return now; };
    }
};

std::vector<SongInfo> songs(std::string title)
{
    SongInfo song;
    song.title = std::move(title);
    return {song};
}

TEST(SongCache, ReusesAListYoungerThanTenSeconds)
{
    struct Case {
        std::chrono::milliseconds age;
        bool fresh;
    };
    for (auto const c :
         {Case{0ms, true}, Case{9900ms, true}, Case{10000ms, false}, Case{60s, false}, Case{-5s, true}}) {
        SCOPED_TRACE(c.age.count());
        ManualClock time;
        SongCache cache;
        cache.set_clock(time.clock());
        cache.store(0, songs("a"));
        time.now += c.age;
        EXPECT_EQ(cache.fresh(0).has_value(), c.fresh);
    }
}

TEST(SongCache, KeepsTheTwoUnitsApart)
{
    SongCache cache;
    cache.store(0, songs("internal"));
    cache.store(1, songs("card"));
    cache.invalidate(0);
    EXPECT_EQ(cache.fresh(0), std::nullopt);
    EXPECT_THAT(cache.fresh(1), Optional(ElementsAre(::testing::Field(&SongInfo::title, "card"))));
    cache.clear();
    EXPECT_EQ(cache.fresh(1), std::nullopt);
    cache.invalidate(0);   // an empty slot stays empty
    EXPECT_EQ(cache.fresh(0), std::nullopt);
}

TEST(SongCache, HasNoSlotAboveUnitOne)
{
    SongCache cache;
    cache.store(1, songs("card"));
    for (core::MemUnit const mem_unit : std::initializer_list<core::MemUnit>{2, 5, 255}) {
        // Storing to unit 2, 5 or 255 is silently dropped, and the list of unit 1 survives.
        cache.store(mem_unit, songs("x"));
        EXPECT_EQ(cache.fresh(mem_unit), std::nullopt);
        cache.invalidate(mem_unit);
    }
    EXPECT_TRUE(cache.fresh(1).has_value());
}

}   // namespace
}   // namespace sablo::commands
