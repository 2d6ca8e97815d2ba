/*
 * Checks how message dialog options are parsed, then drives real Qt dialogs through ShellPlugins.
 * A dialog test calls start(), runs the event loop until shown_dialog() finds the box, clicks or
 * closes it, and then calls finish(), which runs the loop again until the callback has filled
 * `answer`. The steps must keep this order, because the dialog opens and answers while the loop
 * runs.
 */
#include "native_dialogs.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "qt_app.hpp"
#include "shell_plugins.hpp"

namespace sablo::desktop {
namespace {

using Role = MessageButton::Role;

// The escape index is the position of the last button in these rows: 1 for OkCancel, 2 for
// YesNoCancel, 0 when a single button is left. It stands for closing the box without a click.
TEST(MessageDialogOptions, ReadsTheButtonsOfMessageAskAndConfirm)
{
    struct Case {
        char const* args;
        std::vector<QString> answers;
        std::size_t escape;
    };
    for (auto const& c : std::vector<Case>{
             {"{}", {"Ok"}, 0},
             {R"({"buttons":"OkCancel"})", {"Ok", "Cancel"}, 1},
             {R"({"buttons":"YesNo"})", {"Yes", "No"}, 1},
             {R"({"buttons":"YesNoCancel"})", {"Yes", "No", "Cancel"}, 2},
             {R"({"buttons":{"OkCustom":"知道了"}})", {"知道了"}, 0},
             {R"({"buttons":{"OkCancelCustom":["删除","保留"]}})", {"删除", "保留"}, 1},
             {R"({"buttons":{"YesNoCancelCustom":["a","b","c"]}})", {"a", "b", "c"}, 2},
             {R"({"okLabel":"好","cancelLabel":"不"})", {"好", "不"}, 1},
             {R"({"okButtonLabel":"好"})", {"好"}, 0},
             // ill-formed buttons still give a box that can be closed
             {R"({"buttons":{"OkCancelCustom":["only one"]}})", {"Ok"}, 0},
             {R"({"buttons":"Maybe"})", {"Ok"}, 0},
             {"not json", {"Ok"}, 0},
         }) {
        // Names the row by its arguments when a check in the loop fails.
        SCOPED_TRACE(c.args);
        auto const options = parse_message_dialog_options(c.args);
        std::vector<QString> answers;
        for (auto const& button : options.buttons)
            answers.push_back(button.answer());
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(options.escape_index(), c.escape);
    }
    auto const warning =
        parse_message_dialog_options(R"({"title":"确认","message":"删除？","kind":"warning"})");
    EXPECT_EQ(warning.title, QStringLiteral("确认"));
    EXPECT_EQ(warning.message, QStringLiteral("删除？"));
    EXPECT_EQ(warning.kind, MessageKind::Warning);
    EXPECT_EQ(parse_message_dialog_options(R"({"kind":"error"})").kind, MessageKind::Error);
    // A kind that is not known counts as Info instead of failing the parse.
    EXPECT_EQ(parse_message_dialog_options(R"({"kind":"other"})").kind, MessageKind::Info);
}

// Finds the first visible top-level widget of the given Qt class, or null while there is none,
// which lets the tests poll with it. The visibility check skips a dialog that was closed but still
// exists, such as the one of the previous row.
template <class Dialog>
Dialog* shown_dialog()
{
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog != nullptr && dialog->isVisible())
            return dialog;
    return nullptr;
}

class NativeDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A QWidget needs the application object first. Fixture members are built before SetUp
        // runs, so the window is a pointer filled here and not a plain member.
        sablo::test::qt_app();
        window = std::make_unique<QWidget>();
        window->setObjectName("main");
        window->show();
    }

    void start(PluginCommand command, std::string const& args)
    {
        // Clears the answer of the previous call; otherwise finish() would return that old answer
        // at once.
        answer.reset();
        plugins.call(command, args,
                     [this](bool ok, std::string payload) { answer.emplace(ok, std::move(payload)); });
    }

    // The answer, once the dialog has closed; the call never answers before.
    nlohmann::json finish()
    {
        // Waits up to the default five seconds of process_events_until.
        EXPECT_TRUE(sablo::test::process_events_until([&] { return answer.has_value(); }));
        // The failed check above does not stop the function, so this keeps an empty optional from
        // being read.
        if (!answer) return "no answer";
        EXPECT_TRUE(answer->first);
        // The payload is JSON text: a chosen button parses to a string, a cancelled save dialog to
        // null.
        return nlohmann::json::parse(answer->second);
    }

    // The success flag and the JSON payload of the last call; empty while its dialog is still
    // open.
    std::optional<std::pair<bool, std::string>> answer;
    ShellPlugins plugins{[](int) {}};
    std::unique_ptr<QWidget> window;
};

TEST_F(NativeDialogsTest, MessageAnswersTheButtonChosen)
{
    struct Case {
        char const* args;
        int click;   // -1: the box is closed without a button
        char const* answer;
    };
    // Rows with -1 expect the answer at the escape index: "No" for YesNo, the cancel label for
    // custom labels, and "Ok" when that is the sole button.
    for (auto const& c : std::vector<Case>{
             {R"({"message":"完成"})", 0, "Ok"},
             {R"({"message":"完成"})", -1, "Ok"},
             {R"({"message":"继续？","buttons":"OkCancel"})", 1, "Cancel"},
             {R"({"message":"删除？","buttons":"YesNo","kind":"warning"})", 0, "Yes"},
             {R"({"message":"删除？","buttons":"YesNo"})", -1, "No"},
             {R"({"message":"删除？","buttons":{"OkCancelCustom":["删除","保留"]}})", 0, "删除"},
             {R"({"message":"删除？","okLabel":"好","cancelLabel":"不"})", -1, "不"},
         }) {
        SCOPED_TRACE(c.args);
        start(PluginCommand::DialogMessage, c.args);
        ASSERT_TRUE(sablo::test::process_events_until([] { return shown_dialog<QMessageBox>() != nullptr; }));
        // The box is visible but untouched here, so an answer at this point would have come
        // without the user's choice.
        EXPECT_FALSE(answer.has_value());
        auto* box = shown_dialog<QMessageBox>();
        EXPECT_EQ(box->text().toStdString(), nlohmann::json::parse(c.args)["message"].get<std::string>());
        // `click` indexes the box's own button list; in the OkCancel row, 1 presses the second
        // button and answers "Cancel".
        if (c.click < 0)
            box->close();
        else
            box->buttons().at(c.click)->click();
        EXPECT_EQ(finish(), c.answer);
    }
}

TEST_F(NativeDialogsTest, SaveAnswersThePathOrNull)
{
    auto const folder = std::filesystem::temp_directory_path() / "sablo-save-dialog-test";
    std::filesystem::create_directories(folder);
    // The name holds Chinese characters and a space, so the path has to survive both JSON and Qt's
    // strings unchanged. The test creates the folder but not the file, so accepting the dialog
    // raises no overwrite question.
    auto const target = (folder / "歌单 one.m3u").string();
    // The extra braces around the filter make `filters` an array with one object. Without them,
    // the two name and value pairs would turn into a bare object.
    nlohmann::json const args{{"defaultPath", target},
                              {"title", "导出"},
                              {"filters", {{{"name", "Playlist"}, {"extensions", {"m3u"}}}}}};

    start(PluginCommand::DialogSave, args.dump());
    ASSERT_TRUE(sablo::test::process_events_until([] { return shown_dialog<QFileDialog>() != nullptr; }));
    auto* dialog = shown_dialog<QFileDialog>();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导出"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Playlist (*.m3u)"});
    static_cast<QDialog*>(dialog)->accept();   // public on QDialog, protected on QFileDialog
    EXPECT_EQ(finish(), target);

    // The second run uses the same arguments but rejects the dialog; the call still succeeds, with
    // JSON null in place of a path.
    start(PluginCommand::DialogSave, args.dump());
    ASSERT_TRUE(sablo::test::process_events_until([] { return shown_dialog<QFileDialog>() != nullptr; }));
    shown_dialog<QFileDialog>()->reject();
    EXPECT_EQ(finish(), nullptr);
    std::filesystem::remove_all(folder);
}

}   // namespace
}   // namespace sablo::desktop
