/*
 * Checks how the open dialog's options are parsed, then sends plugin commands to ShellPlugins and
 * looks at the answers and the effect on a real window. The fixture's call() hands over a command
 * and returns the success flag with the payload, which must arrive before the command returns.
 * Requests to exit are recorded in `exits` instead of ending the test program.
 */
#include "shell_plugins.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QWidget>

#include "qt_app.hpp"

namespace sablo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(OpenDialogOptions, ReadsThePagesOptions)
{
    struct Case {
        char const* args;
        bool multiple;
        bool directory;
        QStringList filters;
    };
    // Options may stand at the top level or under an "options" key. A filter without extensions is
    // dropped, one without a name becomes its bare pattern `*.ogg`, and the extension "*" gives
    // `(*)`.
    for (
        auto const& c : std::vector<Case>{
            {R"({"multiple":true,"filters":[{"name":"MP3","extensions":["mp3","MP3"]}]})",
             true,
             false,
             {"MP3 (*.mp3 *.MP3)"}},
            {R"({"options":{"directory":true,"multiple":false}})", false, true, {}},
            {R"({"filters":[{"name":"All","extensions":["*"]},{"name":"none","extensions":[]},{"extensions":["ogg"]}]})",
             false,
             false,
             {"All (*)", "*.ogg"}},
            // ill-typed or missing keys: the dialog still opens, with its defaults
            {R"({"multiple":"yes","directory":1,"filters":"mp3"})", false, false, {}},
            {"not json", false, false, {}},
            {"", false, false, {}},
        }) {
        SCOPED_TRACE(c.args);
        auto const options = parse_open_dialog_options(c.args);
        EXPECT_EQ(options.multiple, c.multiple);
        EXPECT_EQ(options.directory, c.directory);
        EXPECT_EQ(options.name_filters, c.filters);
    }
    auto const titled = parse_open_dialog_options(R"({"title":"选择文件夹","defaultPath":"/music"})");
    EXPECT_EQ(titled.title, QStringLiteral("选择文件夹"));
    EXPECT_EQ(titled.default_path, QStringLiteral("/music"));
}

class ShellPluginsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before the first widget is made.
        sablo::test::qt_app();
        window = std::make_unique<QWidget>();
        window->setObjectName("main");
        window->resize(640, 480);
        window->show();
    }

    // Answers synchronously for everything but the dialog.
    std::pair<bool, std::string> call(PluginCommand command, std::string const& args = "{}")
    {
        // The callback writes to this local by reference, so call() fits only commands that answer
        // before they return; a later answer would write to a variable that is gone.
        std::optional<std::pair<bool, std::string>> answer;
        plugins.call(command, args,
                     [&](bool ok, std::string payload) { answer.emplace(ok, std::move(payload)); });
        EXPECT_TRUE(answer.has_value());
        // Gives a failed pair when no answer came, so the test reports a mismatch instead of
        // reading an empty optional.
        return answer.value_or(std::pair{false, std::string("no answer")});
    }

    // The exit codes asked for, in order. Declared before `plugins`, whose callback writes here,
    // so that it outlives it.
    std::vector<int> exits;
    ShellPlugins plugins{[this](int code) { exits.push_back(code); }};
    std::unique_ptr<QWidget> window;
};

TEST_F(ShellPluginsTest, WindowControlsActOnTheWindowMain)
{
    using P = PluginCommand;
    // Success payloads are JSON text, hence "false" and "null" as strings; a command with nothing
    // to report answers null.
    EXPECT_EQ(call(P::WindowIsMaximized), std::pair(true, std::string("false")));
    EXPECT_EQ(call(P::WindowMaximize), std::pair(true, std::string("null")));
    EXPECT_EQ(call(P::WindowIsMaximized), std::pair(true, std::string("true")));
    // The window is maximized at this point, so the first toggle restores it and the second
    // maximizes it again. The state is read from the widget itself, to show that the command
    // really reached it.
    call(P::WindowToggleMaximize);
    EXPECT_FALSE(window->isMaximized());
    call(P::WindowToggleMaximize);
    EXPECT_TRUE(window->isMaximized());
    call(P::WindowUnmaximize);
    EXPECT_FALSE(window->isMaximized());

    call(P::WindowMinimize);
    EXPECT_TRUE(window->isMinimized());
    call(P::WindowUnminimize);
    EXPECT_FALSE(window->isMinimized());
    // Coming back from minimized must also leave the window shown.
    EXPECT_TRUE(window->isVisible());
    EXPECT_THAT(exits, IsEmpty());
}

TEST_F(ShellPluginsTest, VersionAndDestroy)
{
    // The version is a JSON string, so its quotes are part of the payload.
    EXPECT_EQ(call(PluginCommand::AppVersion), std::pair(true, std::string(R"("0.1.0")")));
    EXPECT_THAT(exits, IsEmpty());
    EXPECT_EQ(call(PluginCommand::WindowDestroy), std::pair(true, std::string("null")));
    // Destroying the window asks for exactly one exit, with code 0; asking for the version before
    // it caused none.
    EXPECT_THAT(exits, ElementsAre(0));
}

TEST_F(ShellPluginsTest, WithoutTheWindowOnlyTheVersionAnswers)
{
    // ShellPlugins was never handed the window, so it has to look it up when a command comes. With
    // the window gone, the command fails with a message instead of using a stale pointer.
    window.reset();
    EXPECT_EQ(call(PluginCommand::WindowMaximize), std::pair(false, std::string("window not found")));
    EXPECT_EQ(call(PluginCommand::AppVersion).first, true);
}

TEST_F(ShellPluginsTest, FileSystemCallsFindNoPathInScope)
{
    using P = PluginCommand;
    struct Case {
        PluginCommand command;
        char const* args;
        char const* error;
    };
    // The path rows are refused whether they name a file, a folder or a relative path, and the
    // error repeats the path as given. The rows after them tell apart a missing key, a value of
    // the wrong type and an unknown resource id, each with its own text.
    for (auto const& c : std::vector<Case>{
             {P::FsReadFile, R"({"path":"/etc/passwd"})",
              "forbidden path: /etc/passwd is outside the allowed scope"},
             {P::FsReadTextFile, R"({"path":"/home/u/歌 1.txt","options":{}})",
              "forbidden path: /home/u/歌 1.txt is outside the allowed scope"},
             {P::FsReadDir, R"({"path":"/"})", "forbidden path: / is outside the allowed scope"},
             {P::FsMkdir, R"({"path":"/tmp/x"})", "forbidden path: /tmp/x is outside the allowed scope"},
             {P::FsExists, R"({"path":"/tmp"})", "forbidden path: /tmp is outside the allowed scope"},
             {P::FsWriteFile, R"({"path":"/tmp/out"})",
              "forbidden path: /tmp/out is outside the allowed scope"},
             {P::FsWrite, R"({"path":"/tmp/out"})", "forbidden path: /tmp/out is outside the allowed scope"},
             {P::FsOpen, R"({"path":"/tmp/out"})", "forbidden path: /tmp/out is outside the allowed scope"},
             {P::FsReadTextFileLines, R"({"path":"a.txt"})",
              "forbidden path: a.txt is outside the allowed scope"},
             {P::FsReadFile, "{}", "command read_file missing required key path"},
             {P::FsReadFile, R"({"path":7})",
              "invalid args `path` for command `read_file`: expected a path text"},
             {P::FsReadTextFileLinesNext, R"({"rid":3})", "resource id 3 is invalid"},
             {P::FsReadTextFileLinesNext, "{}", "command read_text_file_lines_next missing required key rid"},
         }) {
        SCOPED_TRACE(c.args);
        // Errors are plain text here, unlike the JSON payloads of successful calls.
        EXPECT_EQ(call(c.command, c.args), std::pair(false, std::string(c.error)));
    }
}

}   // namespace
}   // namespace sablo::desktop
