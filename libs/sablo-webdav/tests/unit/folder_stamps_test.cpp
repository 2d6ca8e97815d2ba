#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sablo/webdav/folder_stamps.hpp"
#include "sablo/webdav/prop_entry.hpp"

namespace sablo::webdav {
namespace {

std::uint64_t seconds_of(FolderStamp const& stamp)
{
    return std::stoull(stamp.etag.substr(stamp.etag.rfind("-t") + 2));
}

// Changes made before the folder is next shown move its date once; a change after it was shown
// moves it again, within the same second too.
TEST(FolderStamps, ChangesUnseenMoveTheDateOnce)
{
    FolderStamps stamps;
    std::string const folder = "/歌单/P/";
    auto const base = seconds_of(stamps.shown(folder));
    auto const now = base;   // a clock standing still: only the moves count
    stamps.changed(folder, now);
    stamps.changed(folder, now);
    stamps.changed(folder, now);
    auto const first = stamps.shown(folder);
    EXPECT_EQ(seconds_of(first), base + 1);
    EXPECT_EQ(stamps.shown(folder).etag, first.etag);   // showing it again moves nothing
    stamps.changed(folder, now);
    EXPECT_EQ(seconds_of(stamps.shown(folder)), base + 2);
    // the clock ahead of the date: the date is the clock's, however many changes came unseen
    stamps.changed(folder, base + 100);
    stamps.changed(folder, base + 100);
    EXPECT_EQ(seconds_of(stamps.shown(folder)), base + 100);
}

// A folder that went from its parent and came again (a playlist removed and made anew) starts past
// every date it had, so its tag and date never go back within the process.
TEST(FolderStamps, AFolderThatCameAgainNeverGoesBack)
{
    FolderStamps stamps;
    std::string const parent = "/歌单/";
    std::string const folder = "/歌单/P/";
    auto const base = seconds_of(stamps.shown(folder));
    stamps.changed(folder, base + 50);
    auto const had = stamps.shown(folder);
    ASSERT_EQ(seconds_of(had), base + 50);
    stamps.keep_only_under(parent, {});
    std::vector<PropEntry> const members;
    auto const again = stamps.listed(folder, members, base);
    EXPECT_GT(seconds_of(again), seconds_of(had));
    EXPECT_NE(again.etag, had.etag);
    EXPECT_EQ(stamps.shown(folder).etag, again.etag);
}

}   // namespace
}   // namespace sablo::webdav
