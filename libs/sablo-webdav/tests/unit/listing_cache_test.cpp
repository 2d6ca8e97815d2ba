/*
 * Pins down how long a listing stays fresh, how many are held, which spellings of a path share
 * one, what an invalidation takes along and when a child is answered from its folder. Listings go
 * in through the fixture's store and are asked for through has or a child lookup. Time moves only
 * when a test changes now, so ages are exact and nothing sleeps.
 */
#include <gmock/gmock.h>

#include <fmt/format.h>

#include "sablo/webdav/listing_cache.hpp"

namespace sablo::webdav {
namespace {

using namespace std::chrono_literals;

struct CacheFixture : ::testing::Test {
    ListingCache cache;
    // Starting one hour in leaves room to step back: the staleness test has reached 1 h 20 s when
    // it subtracts an hour, and lands on 20 s.
    std::chrono::steady_clock::time_point now{1h};
    CacheFixture()
    {
        // The lambda reads now through this at every call, so a test changes the cache's time by
        // changing the member.
        cache.set_clock([this] { return now; });
    }
    // A child's href is the key with the name put straight behind it, so the key needs its
    // trailing slash for a proper href. The test that stores a child without that slash checks
    // only that the child is found.
    void store(std::string const& key, std::vector<std::string> const& children = {})
    {
        std::vector<PropEntry> entries;
        entries.reserve(children.size());
        for (auto const& child : children)
            entries.push_back(PropEntry::file(key + child, child, {1, 1}));
        cache_set(cache, key, PropEntry::collection(key, key), std::move(entries));
    }
    // This is more than a look: asking for a stale listing also removes it, as the size check
    // after it shows.
    bool has(std::string const& key) { return cache_get(cache, key).has_value(); }
};

TEST_F(CacheFixture, FreshForUnderTenSecondsAndDroppedWhenStale)
{
    store("/歌曲/");
    now += 9900ms;
    EXPECT_TRUE(has("/歌曲/"));
    // 9.9 s and 0.1 s make exactly 10 s, which already counts as stale.
    now += 100ms;
    EXPECT_FALSE(has("/歌曲/"));
    EXPECT_EQ(cache.size(), 0u);   // a stale listing is read no more, so it goes

    store("/歌曲/");
    store("/歌单/");
    now += 10s;
    store("/");   // a store sweeps out every stale listing
    EXPECT_EQ(cache.size(), 1u);

    store("/歌曲/");
    now -= 1h;   // a clock that reads earlier than the store counts as fresh
    EXPECT_TRUE(has("/歌曲/"));
    EXPECT_TRUE(has("/歌曲"));   // with its trailing slash or without, one folder
}

TEST_F(CacheFixture, HoldsABoundedNumberOfListingsDroppingTheOldest)
{
    // Ten listings too many are stored, so p0 to p9 must go and p10 up to the last one stay.
    auto const key = [](std::size_t i) { return fmt::format("/歌单/p{}/", i); };
    for (std::size_t i = 0; i < ListingCache::kMaxListings + 10; ++i) {
        store(key(i));
        // The step gives each listing its own age, so the oldest is well defined. The whole loop
        // has to stay under ten seconds, or listings would go for their age and not for the bound.
        now += 1ms;
    }
    EXPECT_EQ(cache.size(), ListingCache::kMaxListings);
    EXPECT_FALSE(has(key(0)));
    EXPECT_FALSE(has(key(9)));
    EXPECT_TRUE(has(key(10)));
    EXPECT_TRUE(has(key(ListingCache::kMaxListings + 9)));
}

TEST_F(CacheFixture, SpellingsOfOnePathShareOneListing)
{
    store("/歌曲/内置存储/", {"a.mp3"});
    for (auto const* spelling : {"/歌曲/内置存储//", "//歌曲///内置存储/", "/歌曲//内置存储////"}) {
        SCOPED_TRACE(spelling);
        EXPECT_TRUE(has(spelling));
        auto const child = try_cache_lookup_child(cache, std::string(spelling) + "a.mp3");
        ASSERT_TRUE(child);
        // The href is the one stored, not the spelling that was asked for.
        EXPECT_EQ(child->href, "/歌曲/内置存储/a.mp3");
    }
    // Keys ending in 1 to 400 slashes all land on the same listing, so odd spellings can't fill
    // the cache.
    for (std::size_t slashes = 1; slashes <= 400; ++slashes)
        store("/歌曲/内置存储" + std::string(slashes, '/'), {"a.mp3"});
    EXPECT_EQ(cache.size(), 1u);
    cache_invalidate_path(cache, "/歌曲//内置存储/");
    EXPECT_EQ(cache.size(), 0u);
}

// A second store replaces the children and does not merge them: only b.mp3 is left.
TEST_F(CacheFixture, SecondStoreReplacesTheFirst)
{
    store("/歌曲/内置存储/", {"a.mp3"});
    store("/歌曲/内置存储/", {"b.mp3"});
    auto const listing = cache_get(cache, "/歌曲/内置存储/");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->children.size(), 1u);
    EXPECT_EQ(listing->children[0].display_name, "b.mp3");
}

TEST_F(CacheFixture, InvalidationDropsThePathItsMembersItsParentAndTheAllSongsFolder)
{
    struct Case {
        std::string path;
        std::vector<std::string> dropped;
    };
    // The folder appears with and without its slash, which is one listing under two keys, so both
    // are dropped together. The two song paths are stored as listings of their own to show that
    // whatever lies below a path goes too.
    std::vector<std::string> const keys = {"/",
                                           "/歌曲/",
                                           "/歌曲/内置存储/",
                                           "/歌曲/SD卡/",
                                           "/歌曲/_全部歌曲/",
                                           "/歌单/",
                                           "/歌单/x/",
                                           "/歌单/SD卡旅行/",
                                           "/歌曲/内置存储",
                                           "/歌曲/内置存储/a.mp3",
                                           "/歌曲/_全部歌曲/a.mp3"};
    // Dropping goes one level up and not further: /歌曲/SD卡/ takes /歌曲/ along but leaves / and the
    // other unit. A path holding a unit's name also takes the all-songs folder, even the playlist
    // SD卡旅行, while the playlist x does not. For / only the two top folders go with it.
    std::vector<Case> const cases = {
        {"/歌曲/内置存储/",
         {"/歌曲/内置存储/", "/歌曲/内置存储", "/歌曲/", "/歌曲/_全部歌曲/", "/歌曲/内置存储/a.mp3",
          "/歌曲/_全部歌曲/a.mp3"}},
        {"/歌曲/内置存储",
         {"/歌曲/内置存储/", "/歌曲/内置存储", "/歌曲/", "/歌曲/_全部歌曲/", "/歌曲/内置存储/a.mp3",
          "/歌曲/_全部歌曲/a.mp3"}},
        {"/歌曲/SD卡/", {"/歌曲/SD卡/", "/歌曲/", "/歌曲/_全部歌曲/", "/歌曲/_全部歌曲/a.mp3"}},
        {"/歌单/", {"/歌单/", "/", "/歌单/x/", "/歌单/SD卡旅行/"}},
        {"/", {"/", "/歌曲/", "/歌单/"}},
        {"/歌单/x/", {"/歌单/x/", "/歌单/"}},
        {"/歌单/SD卡旅行/", {"/歌单/SD卡旅行/", "/歌单/", "/歌曲/_全部歌曲/", "/歌曲/_全部歌曲/a.mp3"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case starts from a full set, so drops from one case can't hide a miss in the next.
        cache.clear();
        for (auto const& key : keys)
            store(key);
        cache_invalidate_path(cache, c.path);
        for (auto const& key : keys) {
            bool const dropped = std::find(c.dropped.begin(), c.dropped.end(), key) != c.dropped.end();
            EXPECT_EQ(has(key), !dropped) << key;
        }
    }
}

TEST_F(CacheFixture, ChildLookupAnswersFilesFromTheirFolderOnly)
{
    store("/歌曲/内置存储/", {"a.mp3", "x y.mp3"});
    store("/", {});
    // Set directly because store makes file children only, and the root needs folders.
    cache_set(cache, "/", PropEntry::collection("/", "/"),
              {PropEntry::collection("/歌曲/", "歌曲"), PropEntry::collection("/歌单/", "歌单")});

    auto const child = try_cache_lookup_child(cache, "/歌曲/内置存储/a.mp3");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->href, "/歌曲/内置存储/a.mp3");
    EXPECT_TRUE(try_cache_lookup_child(cache, "/歌曲/内置存储/x y.mp3"));
    EXPECT_FALSE(try_cache_lookup_child(cache, "/歌曲/内置存储/a.mp3/"));   // folders never
    EXPECT_FALSE(try_cache_lookup_child(cache, "/歌曲/内置存储/zz.mp3"));
    EXPECT_FALSE(try_cache_lookup_child(cache, "/"));
    // Asked for without its slash, the folder is found among the root's children and comes back
    // under its href with the slash.
    auto const songs = try_cache_lookup_child(cache, "/歌曲");
    ASSERT_TRUE(songs);
    EXPECT_EQ(songs->href, "/歌曲/");

    cache.clear();
    store("/歌曲/内置存储", {"a.mp3"});   // stored without the slash: the same folder
    EXPECT_TRUE(try_cache_lookup_child(cache, "/歌曲/内置存储/a.mp3"));

    store("/歌曲/内置存储/", {"a.mp3"});
    // A stale folder answers for none of its children.
    now += 10s;
    EXPECT_FALSE(try_cache_lookup_child(cache, "/歌曲/内置存储/a.mp3"));
}

}   // namespace
}   // namespace sablo::webdav
