// The page's command map and the dispatcher's table are both written by hand: a name on one side
// only is a call that is never answered, or a command the page cannot reach.
#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "sablo/commands/dispatcher.hpp"

namespace sablo::commands {
namespace {

// The keys of the page's `interface Commands`, one a line at its first indentation.
std::vector<std::string> page_command_names()
{
    std::ifstream in(SABLO_PAGE_COMMANDS_TS);
    EXPECT_TRUE(in) << SABLO_PAGE_COMMANDS_TS;
    std::regex const key(R"(^  ([a-z_]+): \{)");
    std::vector<std::string> names;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "export interface Commands {") {
            inside = true;
        } else if (inside && line == "}") {
            break;
        } else if (std::smatch m; inside && std::regex_search(line, m, key)) {
            names.push_back(m[1]);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CommandNames, ThePageAndTheDispatcherNameTheSameCommands)
{
    auto const page = page_command_names();
    EXPECT_EQ(page.size(), 43u);
    EXPECT_EQ(page, command_names());
}

}   // namespace
}   // namespace sablo::commands
