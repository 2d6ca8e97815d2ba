/*
 * Stores songs and makes playlists through the share under awkwardly spelled names, then checks
 * that each accepted one is listed and answers under the URL it was created with. Both table tests
 * build a fresh share for each case and take the names in internal memory beforehand, so a refusal
 * can be checked to leave them unchanged. The last test starts from the player's side instead,
 * with a playlist seeded there directly.
 */
#include <gmock/gmock.h>

#include "share_fixture.hpp"

namespace sablo::webdav {
namespace {

// Counts exact matches rather than looking for one, so a name listed twice gives 2 and fails the
// checks for 1.
std::size_t count_of(std::vector<std::string> const& hrefs, std::string const& href)
{
    return static_cast<std::size_t>(std::count(hrefs.begin(), hrefs.end(), href));
}

// A name as the client spells it in the URL, and the status its creation answers.
struct NameCase {
    std::string name;
    std::uint16_t status;
};

// A name answered 201 is found again under the URL it was put to; one the share could not list
// back as given is refused and stores nothing.
TEST(NamesListedBack, APutAnswered201IsFoundAgainUnderItsUrl)
{
    // The long names sit on either side of the limit: 57 letters, ".mp3" and the three characters
    // of "D:\" make 64 and are accepted, while 58 letters make 65 and are refused.
    std::vector<NameCase> const cases = {
        {"D:%5Cy.mp3", 403},
        {"D:%5Ca.mp3", 403},
        {"a%00b.mp3", 403},
        {"tab%09name.mp3", 403},
        {"del%7F.mp3", 403},
        {std::string(58, 'n') + ".mp3", 403},
        {"back%5Cslash.mp3", 201},
        {"AC%2FDC.mp3", 201},
        {"100%25.mp3", 201},
        {"%E6%AD%8C%20x.mp3", 201},
        {std::string(57, 'n') + ".mp3", 201},   // with "D:\" it fills the field
        {"caf%E9.mp3", 400},                    // Latin-1, not UTF-8
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.seed_library();
        share.open();
        auto const before = share.names(core::kInternalMemory);
        // The folder is spelled in escapes here and in plain UTF-8 in the PROPFIND below; both
        // must reach the same unit.
        auto const url = "/%E6%AD%8C%E6%9B%B2/%E5%86%85%E7%BD%AE%E5%AD%98%E5%82%A8/" + c.name;
        std::string const body(300, 's');
        auto const put = share.request("PUT", url, "1", body);
        EXPECT_EQ(put.status, c.status) << put.body;
        if (c.status != 201) {
            EXPECT_EQ(share.names(core::kInternalMemory), before);
            continue;
        }
        // One name more means the PUT neither replaced a seeded song nor stored two records.
        EXPECT_EQ(share.names(core::kInternalMemory).size(), before.size() + 1);
        auto const got = share.request("GET", url);
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, body);
        auto const listed = test::hrefs_of(share.request("PROPFIND", "/歌曲/内置存储/").body);
        // The listing is matched in normalized form: "%E6%AD%8C%20x.mp3" is looked for as "歌
        // x.mp3", while "AC%2FDC.mp3" keeps its escape.
        EXPECT_EQ(count_of(listed, normalize_url(url)), 1u);
        EXPECT_EQ(share.request("PROPFIND", url, "0").status, 207);
        EXPECT_EQ(share.request("DELETE", url).status, 204);
        EXPECT_EQ(share.names(core::kInternalMemory), before);
    }
}

TEST(NamesListedBack, APlaylistIsReachedUnderEveryNameItListsAs)
{
    // Here the name alone counts towards the limit, so 64 letters pass and 65 do not. "%2E%2E"
    // decodes to "..", which is refused as a name.
    std::vector<NameCase> const cases = {
        {"AC%2FDC", 201},
        {"a%5Cb", 201},
        {"%E6%97%85%E8%A1%8C%202", 201},
        {std::string(64, 'p'), 201},
        {std::string(65, 'p'), 403},
        {std::string(70, 'p'), 403},
        {"a%00b", 403},
        {"line%0Abreak", 403},
        {"%2E%2E", 403},
        {"caf%E9", 400},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::Share share;
        share.seed_library();
        share.open();
        auto const before = share.names(core::kInternalMemory);
        auto const url = "/%E6%AD%8C%E5%8D%95/" + c.name + "/";
        auto const made = share.request("MKCOL", url);
        EXPECT_EQ(made.status, c.status) << made.body;
        if (c.status != 201) {
            EXPECT_EQ(share.names(core::kInternalMemory), before);
            continue;
        }
        auto const listed = test::hrefs_of(share.request("PROPFIND", "/歌单/").body);
        EXPECT_EQ(count_of(listed, normalize_url(url)), 1u);
        auto const inside = share.request("PROPFIND", url);
        EXPECT_EQ(inside.status, 207);
        // A new playlist has no members, so its listing holds just the folder's own entry.
        EXPECT_EQ(test::hrefs_of(inside.body), std::vector<std::string>{normalize_url(url)});
        EXPECT_EQ(share.request("DELETE", url).status, 204);
        EXPECT_EQ(share.request("PROPFIND", url).status, 404);
    }
}

// A playlist another program named with a slash: the share lists it under %2F and reaches it there.
TEST(NamesListedBack, ASlashInAStoredNameIsPartOfThatName)
{
    test::Share share;
    share.seed_library();
    share.player->seed(0, sim::playlist(4, 4, "AC/DC", {test::internal_entry(1)}));
    share.open();
    auto const listed = test::hrefs_of(share.request("PROPFIND", "/歌单/").body);
    EXPECT_EQ(count_of(listed, "/歌单/AC%2FDC/"), 1u);
    // The client writes the escape as %2f, and the answer still spells it %2F.
    auto const inside = share.request("PROPFIND", "/%E6%AD%8C%E5%8D%95/AC%2fDC/");
    EXPECT_EQ(inside.status, 207);
    EXPECT_EQ(test::hrefs_of(inside.body),
              (std::vector<std::string>{"/歌单/AC%2FDC/", "/歌单/AC%2FDC/a.mp3"}));
    EXPECT_EQ(share.request("GET", "/歌单/AC%2FDC/a.mp3").status, 200);
    // Unescaped, the slash splits the path, which then asks for an entry DC in a playlist AC.
    EXPECT_EQ(share.request("PROPFIND", "/歌单/AC/DC/").status, 404);
}

}   // namespace
}   // namespace sablo::webdav
