/*
 * Checks how members of one folder that share a name are told apart, and that each resulting name
 * leads back to its own member.
 */
#include <gmock/gmock.h>

#include "member_names.hpp"

namespace sablo::webdav {
namespace {

using ::testing::ElementsAreArray;

TEST(UniqueNames, TheFirstKeepsItsNameAndLaterOnesCarryTheirNumber)
{
    struct Case {
        std::string name;
        std::vector<Member> members;
        std::vector<std::string> names;
    };
    // The first holder keeps its name and a later one gets its number before the extension: a.mp3
    // with number 12 becomes a (12).mp3. If that name is taken, even by a later member, the mark
    // is added again. For repeated entries of one song the last field counts from 0, so value 2
    // gives c (3-3).mp3.
    std::vector<Case> const cases = {
        {"no clash", {{"a.mp3", 1}, {"b.mp3", 2}, {"Mix", 3}}, {"a.mp3", "b.mp3", "Mix"}},
        {"a song twice", {{"a.mp3", 1}, {"b.mp3", 2}, {"a.mp3", 12}}, {"a.mp3", "b.mp3", "a (12).mp3"}},
        {"a playlist twice", {{"Mix", 3}, {"Mix", 9}}, {"Mix", "Mix (9)"}},
        {"a name beginning with its dot", {{".mp3", 3}, {".mp3", 4}}, {".mp3", ".mp3 (4)"}},
        {"a mark the player holds",
         {{"a.mp3", 1}, {"a.mp3", 2}, {"a (2).mp3", 7}},
         {"a.mp3", "a (2) (2).mp3", "a (2).mp3"}},
        // both units in one folder: one number on each
        {"one number twice",
         {{"a.mp3", 5}, {"a.mp3", 7}, {"a.mp3", 7}},
         {"a.mp3", "a (7).mp3", "a (7) (7).mp3"}},
        // a playlist holding one song more than twice: each entry its own mark
        {"a song's entries",
         {{"c.mp3", 3, 0, 0, 0, 0, 0},
          {"c.mp3", 3, 0, 0, 0, 0, 1},
          {"c.mp3", 3, 0, 0, 0, 0, 2},
          {"c.mp3", 3, 0, 0, 0, 0, 3}},
         {"c.mp3", "c (3).mp3", "c (3-3).mp3", "c (3-4).mp3"}},
        {"a song's entries behind a namesake",
         {{"c.mp3", 1}, {"c.mp3", 3, 0, 0, 0, 0, 0}, {"c.mp3", 3, 0, 0, 0, 0, 1}},
         {"c.mp3", "c (3).mp3", "c (3-2).mp3"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const names = unique_names(c.members);
        EXPECT_THAT(names, ElementsAreArray(c.names));
        // The way back is checked by index: in the row with a held mark, a (2).mp3 must find index
        // 2, not 1.
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(find_member(c.members, names[i]), i) << names[i];
        EXPECT_EQ(find_member(c.members, "nothing.mp3"), std::nullopt);
    }
}

}   // namespace
}   // namespace sablo::webdav
