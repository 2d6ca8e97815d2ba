/*
 * Drives the commands that list, add and delete sync rules through the dispatcher, and compares
 * their replies with what is on disk. Each test gets its own data folder, so the rules file starts
 * out absent. Some tests write the file directly, through save_rules or as raw text, to set up
 * states that the add command itself would refuse. Others read it back with load_rules to show
 * that a reply matches what was stored.
 */
#include <future>
#include <regex>

#include <gmock/gmock.h>

#include "recording.hpp"
#include "sablo/commands/sync/rules_file.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class RuleCommands : public ::testing::Test {
protected:
    // Must stay ahead of c: members are built in order and destroyed in reverse, so the
    // environment is redirected before the commands exist and put back after they are gone.
    test::DataHome home;
    test::Commands c;
};

TEST_F(RuleCommands, ListingBeforeAnyRuleCreatesNothing)
{
    EXPECT_EQ(c.call("list_sync_rules").value, "[]");
    // The fixture does not make this folder, so its absence shows that listing wrote nothing.
    EXPECT_FALSE(fs::exists(home.root() / "data"));
}

TEST_F(RuleCommands, AddAppendsARuleWithAFreshVersionFourId)
{
    EXPECT_EQ(c.call("add_sync_rule", R"({"localPath": "/m/音乐", "memUnit": 0})").value, "null");
    EXPECT_EQ(
        c.call("add_sync_rule", R"({"localPath": "/m/音乐", "memUnit": 1, "playlistFileNo": null})").value,
        "null");
    auto const rules = c.ok("list_sync_rules");
    ASSERT_EQ(rules.size(), 2u);
    // Version 4 shows as the leading 4 of the third group, and the variant as 8, 9, a or b at the
    // start of the fourth.
    std::regex const uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (auto const& rule : rules)
        EXPECT_TRUE(std::regex_match(rule["id"].get<std::string>(), uuid)) << rule["id"];
    EXPECT_NE(rules[0]["id"], rules[1]["id"]);
    // The id is random, so it is removed before comparing. The rest is compared as text, which
    // also fixes the key names and their order: arguments use localPath, stored rules use
    // local_path.
    auto const compact = [](auto const& rule) {
        auto copy = rule;
        copy.erase("id");
        return copy.dump();
    };
    // The first call left playlistFileNo out and the second passed null; both are stored as null.
    EXPECT_EQ(compact(rules[0]),
              R"({"local_path":"/m/音乐","mem_unit":0,"playlist_file_no":null,"last_sync_at":null})");
    EXPECT_EQ(compact(rules[1]),
              R"({"local_path":"/m/音乐","mem_unit":1,"playlist_file_no":null,"last_sync_at":null})");

    // the unit is free again once its rule is gone
    EXPECT_EQ(
        c.call("delete_sync_rule", fmt::format(R"({{"id": "{}"}})", rules[0]["id"].get<std::string>())).value,
        "null");
    EXPECT_EQ(
        c.call("add_sync_rule", R"({"localPath": "/", "memUnit": 0, "playlistFileNo": 4294967295})").value,
        "null");
    auto const after = c.ok("list_sync_rules");
    ASSERT_EQ(after.size(), 2u);
    // The remaining rule moves up unchanged and the new one goes to the end. Its playlist number,
    // 4294967295, is the largest that 32 bits hold and must come back without wrapping or turning
    // negative.
    EXPECT_EQ(after[0], rules[1]);
    EXPECT_NE(after[1]["id"], rules[0]["id"]);
    EXPECT_EQ(compact(after[1]),
              R"({"local_path":"/","mem_unit":0,"playlist_file_no":4294967295,"last_sync_at":null})");
    EXPECT_EQ(load_rules().size(), 2u);
}

TEST_F(RuleCommands, BadArgumentsNeverReachTheFile)
{
    struct Case {
        std::string args;
        std::string text;
    };
    // The unit is refused at two stages: 256 and -1 already fail as arguments, whereas 2 and 255
    // are read as numbers and then turned down because only 0 and 1 are units.
    std::vector<Case> const cases = {
        {R"({"memUnit": 0})", "command add_sync_rule missing required key localPath"},
        {R"({"localPath": "/m"})", "command add_sync_rule missing required key memUnit"},
        {R"({"localPath": "/m", "memUnit": 256})", "invalid args `memUnit` for command `add_sync_rule`: "},
        {R"({"localPath": "/m", "memUnit": -1})", "invalid args `memUnit` for command `add_sync_rule`: "},
        {R"({"localPath": "/m", "memUnit": 0, "playlistFileNo": -1})",
         "invalid args `playlistFileNo` for command `add_sync_rule`: "},
        {R"({"localPath": 7, "memUnit": 0})", "invalid args `localPath` for command `add_sync_rule`: "},
        // a run would read these against whatever folder the application was started in
        {R"({"localPath": "sync", "memUnit": 0})", "同步目录必须是绝对路径: sync"},
        {R"({"localPath": "", "memUnit": 0})", "同步目录必须是绝对路径: "},
        {R"({"localPath": "~/音乐", "memUnit": 0})", "同步目录必须是绝对路径: ~/音乐"},
        {R"({"localPath": "/m", "memUnit": 2})", "内存单元只能是 0 或 1: 2"},
        {R"({"localPath": "/m", "memUnit": 255})", "内存单元只能是 0 或 1: 255"},
    };
    for (auto const& c_ : cases) {
        SCOPED_TRACE(c_.args);
        auto const error = c.err("add_sync_rule", c_.args);
        EXPECT_THAT(error, StartsWith(c_.text));
        // A text ending in a colon and a space is only the start of the message, as the detail
        // after it is not fixed here; the others must match to the last character.
        if (!c_.text.ends_with(": ")) {
            EXPECT_EQ(error, c_.text);
        }
    }
    EXPECT_EQ(c.err("delete_sync_rule"), "command delete_sync_rule missing required key id");
    // No refused call may create even the folder, so the arguments have to be checked before
    // anything is written.
    EXPECT_FALSE(fs::exists(home.root() / "data"));
}

// Rules written before a unit could hold only one, or with a relative folder, are kept and
// written back as they were; only a new rule is held to the rules.
TEST_F(RuleCommands, ASecondRuleForAUnitIsRefusedAndOldRulesAreKept)
{
    // Breaks today's rules in three ways: a relative folder, two rules for unit 0, and a unit 7.
    std::vector<SyncRule> const old_rules = {
        {"aa", "music", 0, {}, {}}, {"bb", "/b", 0, 4, 1700000000}, {"cc", "/c", 7, {}, {}}};
    save_rules(old_rules);
    auto const text = home.rules_text();
    auto const listed = c.call("list_sync_rules").value;
    EXPECT_THAT(listed, StartsWith(R"([{"id":"aa","local_path":"music","mem_unit":0,)"));

    EXPECT_EQ(c.err("add_sync_rule", R"({"localPath": "/new", "memUnit": 0})"), "内存单元 0 已有同步规则");
    // The refused add must leave the file the same byte for byte, not just with equal rules.
    EXPECT_EQ(home.rules_text(), text);

    EXPECT_EQ(c.call("add_sync_rule", R"({"localPath": "/new", "memUnit": 1})").value, "null");
    auto rules = load_rules();
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[3].local_path, "/new");
    // With the new rule taken off the end, the three old ones must be equal in every compared
    // field and in the same order.
    rules.pop_back();
    EXPECT_EQ(rules, old_rules);
    EXPECT_EQ(c.err("add_sync_rule", R"({"localPath": "/new", "memUnit": 1})"), "内存单元 1 已有同步规则");
}

TEST_F(RuleCommands, DeleteRemovesEveryRuleOfTheIdExactlyAndAlwaysWrites)
{
    // no file yet: the folders and "[]" are made
    EXPECT_EQ(c.call("delete_sync_rule", R"({"id": "x"})").value, "null");
    EXPECT_EQ(home.rules_text(), "[]");

    save_rules({{"aa", "/1", 0, {}, {}}, {"bb", "/2", 0, {}, {}}, {"aa", "/3", 1, {}, {}}});
    // Ids are compared with case, so "AA" matches nothing, yet the reply is still a success and
    // all three rules stay.
    EXPECT_EQ(c.call("delete_sync_rule", R"({"id": "AA"})").value, "null");
    EXPECT_EQ(load_rules().size(), 3u);
    EXPECT_EQ(c.call("delete_sync_rule", R"({"id": "aa"})").value, "null");
    auto const left = load_rules();
    // Both rules with the id "aa" go in one call, though they belong to different units.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "bb");
}

TEST_F(RuleCommands, OverlappingAddsKeepOneRulePerUnitAndLoseNone)
{
    constexpr int kAdds = 24;
    // Sized once before any dispatch, because the callbacks keep a reference to the vector and
    // each fills its own element.
    std::vector<std::promise<Reply>> replies(kAdds);
    for (int i = 0; i < kAdds; ++i)
        c.dispatcher.dispatch("add_sync_rule",
                              fmt::format(R"({{"localPath": "/m/{}", "memUnit": {}}})", i, i % 2),
                              [&replies, i](Reply reply) { replies[i].set_value(std::move(reply)); });
    int added = 0;
    for (auto& reply : replies) {
        // Blocks until that reply has come. Going through all the replies also means that no
        // callback can still touch the vector when the test ends.
        auto const answer = reply.get_future().get();
        if (answer.ok)
            ++added;
        else
            EXPECT_THAT(answer.value, ::testing::MatchesRegex("内存单元 [01] 已有同步规则"));
    }
    // The 24 adds split into 12 for each unit; one of each dozen wins and the other 22 are
    // refused. Without one lock around reading, checking and writing, two adds could both find a
    // unit free, or one could overwrite the other's rule.
    EXPECT_EQ(added, 2);
    auto const rules = load_rules();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_NE(rules[0].mem_unit, rules[1].mem_unit);
    std::vector<std::string> left;
    for (auto const& entry : fs::directory_iterator(home.rules_folder()))
        left.push_back(entry.path().filename().string());
    // The lock file is expected to remain beside the rules after the last add.
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("sync_rules.json", "sync_rules.json.lock"))
        << "no temporary file left";
}

TEST_F(RuleCommands, AnUnreadableFileIsKeptAsideWhenARuleIsAdded)
{
    // The comma before the closing brace makes this invalid JSON, so the file counts as having no
    // rules, and unit 0 is free although the text mentions it.
    home.write_rules("[{\"id\": \"aa\", \"local_path\": \"/1\", \"mem_unit\": 0,}]");
    EXPECT_EQ(c.call("list_sync_rules").value, "[]");
    EXPECT_EQ(c.call("add_sync_rule", R"({"localPath": "/new", "memUnit": 0})").value, "null");
    EXPECT_EQ(load_rules().size(), 1u);
    std::vector<std::string> aside;
    for (auto const& entry : fs::directory_iterator(home.rules_folder()))
        if (entry.path().filename().string().starts_with("sync_rules.json.bad-"))
            aside.push_back(*test::DataHome::read_text(entry.path()));
    // There must be exactly one copy, holding the old text unchanged, so that the rules can still
    // be recovered by hand.
    EXPECT_THAT(aside, ElementsAre("[{\"id\": \"aa\", \"local_path\": \"/1\", \"mem_unit\": 0,}]"));
}

}   // namespace
}   // namespace sablo::commands
