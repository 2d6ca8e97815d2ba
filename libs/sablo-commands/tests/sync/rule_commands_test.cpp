#include <future>
#include <iterator>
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
    test::DataHome home;
    test::Commands c;
};

TEST_F(RuleCommands, ListingBeforeAnyRuleCreatesNothing)
{
    EXPECT_EQ(c.call("list_sync_rules").value, "[]");
    EXPECT_FALSE(fs::exists(home.root() / "data"));
}

TEST_F(RuleCommands, AddAppendsARuleWithAFreshVersionFourId)
{
    EXPECT_EQ(c.call("add_sync_rule", R"({"localPath": "/m/音乐", "memUnit": 5})").value, "null");
    EXPECT_EQ(
        c.call("add_sync_rule", R"({"localPath": "/m/音乐", "memUnit": 5, "playlistFileNo": null})").value,
        "null");
    EXPECT_EQ(
        c.call("add_sync_rule", R"({"localPath": "", "memUnit": 1, "playlistFileNo": 4294967295})").value,
        "null");
    auto const rules = c.ok("list_sync_rules");
    ASSERT_EQ(rules.size(), 3u);
    std::regex const uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (auto const& rule : rules)
        EXPECT_TRUE(std::regex_match(rule["id"].get<std::string>(), uuid)) << rule["id"];
    EXPECT_NE(rules[0]["id"], rules[1]["id"]);
    auto const compact = [](auto const& rule) {
        auto copy = rule;
        copy.erase("id");
        return copy.dump();
    };
    EXPECT_EQ(compact(rules[0]),
              R"({"local_path":"/m/音乐","mem_unit":5,"playlist_file_no":null,"last_sync_at":null})");
    EXPECT_EQ(compact(rules[1]), compact(rules[0]));
    EXPECT_EQ(compact(rules[2]),
              R"({"local_path":"","mem_unit":1,"playlist_file_no":4294967295,"last_sync_at":null})");
    EXPECT_EQ(load_rules().size(), 3u);
}

TEST_F(RuleCommands, BadArgumentsNeverReachTheFile)
{
    struct Case {
        std::string args;
        std::string text;
    };
    std::vector<Case> const cases = {
        {R"({"memUnit": 0})", "command add_sync_rule missing required key localPath"},
        {R"({"localPath": "/m"})", "command add_sync_rule missing required key memUnit"},
        {R"({"localPath": "/m", "memUnit": 256})", "invalid args `memUnit` for command `add_sync_rule`: "},
        {R"({"localPath": "/m", "memUnit": -1})", "invalid args `memUnit` for command `add_sync_rule`: "},
        {R"({"localPath": "/m", "memUnit": 0, "playlistFileNo": -1})",
         "invalid args `playlistFileNo` for command `add_sync_rule`: "},
        {R"({"localPath": 7, "memUnit": 0})", "invalid args `localPath` for command `add_sync_rule`: "},
    };
    for (auto const& c_ : cases) {
        SCOPED_TRACE(c_.args);
        EXPECT_THAT(c.err("add_sync_rule", c_.args), StartsWith(c_.text));
    }
    EXPECT_EQ(c.err("delete_sync_rule"), "command delete_sync_rule missing required key id");
    EXPECT_FALSE(fs::exists(home.root() / "data"));
}

TEST_F(RuleCommands, DeleteRemovesEveryRuleOfTheIdExactlyAndAlwaysWrites)
{
    // no file yet: the folders and "[]" are made
    EXPECT_EQ(c.call("delete_sync_rule", R"({"id": "x"})").value, "null");
    EXPECT_EQ(home.rules_text(), "[]");

    save_rules({{"aa", "/1", 0, {}, {}}, {"bb", "/2", 0, {}, {}}, {"aa", "/3", 1, {}, {}}});
    EXPECT_EQ(c.call("delete_sync_rule", R"({"id": "AA"})").value, "null");
    EXPECT_EQ(load_rules().size(), 3u);
    EXPECT_EQ(c.call("delete_sync_rule", R"({"id": "aa"})").value, "null");
    auto const left = load_rules();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "bb");
}

TEST_F(RuleCommands, OverlappingAddsLoseNoRule)
{
    constexpr int kAdds = 24;
    std::vector<std::promise<Reply>> replies(kAdds);
    for (int i = 0; i < kAdds; ++i)
        c.dispatcher.dispatch("add_sync_rule", fmt::format(R"({{"localPath": "/m/{}", "memUnit": 0}})", i),
                              [&replies, i](Reply reply) { replies[i].set_value(std::move(reply)); });
    for (auto& reply : replies)
        EXPECT_TRUE(reply.get_future().get().ok);
    EXPECT_EQ(load_rules().size(), static_cast<std::size_t>(kAdds));
    EXPECT_EQ(std::distance(fs::directory_iterator(home.rules_folder()), fs::directory_iterator()), 1)
        << "no temporary file left";
}

TEST_F(RuleCommands, AnUnreadableFileIsKeptAsideWhenARuleIsAdded)
{
    home.write_rules("[{\"id\": \"aa\", \"local_path\": \"/1\", \"mem_unit\": 0,}]");
    EXPECT_EQ(c.call("list_sync_rules").value, "[]");
    EXPECT_EQ(c.call("add_sync_rule", R"({"localPath": "/new", "memUnit": 0})").value, "null");
    EXPECT_EQ(load_rules().size(), 1u);
    std::vector<std::string> aside;
    for (auto const& entry : fs::directory_iterator(home.rules_folder()))
        if (entry.path().filename().string().starts_with("sync_rules.json.bad-"))
            aside.push_back(*test::DataHome::read_text(entry.path()));
    EXPECT_THAT(aside, ElementsAre("[{\"id\": \"aa\", \"local_path\": \"/1\", \"mem_unit\": 0,}]"));
}

}   // namespace
}   // namespace sablo::commands
