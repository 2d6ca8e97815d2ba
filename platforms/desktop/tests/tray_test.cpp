/*
 * Checks the tray icon from the outside: its look, its menu, its clicks and its tooltip, and the
 * way back for a minimised main window. The fixture builds a fresh tray for each test and hands it
 * two handlers that merely count show calls and collect exit codes. A test then triggers a menu
 * action or a signal and reads the effect from those two members. Windows and menu items are
 * looked up by object name, so those names are part of what is tested.
 */
#include "tray.hpp"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QMenu>
#include <QWidget>

#include "qt_app.hpp"
#include "shell_services.hpp"

namespace sablo::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object must exist before a tray icon or menu is made.
        sablo::test::qt_app();
        tray = build_tray({[this] { ++shown; }, [this](int code) { exits.push_back(code); }});
    }
    // The handlers write to members of the fixture, so the tray goes before they do.
    void TearDown() override { delete tray; }

    // Looks the item up by object name and not by its text, so new wording leaves the callers
    // alone.
    QAction* action(char const* id)
    {
        return tray->contextMenu()->findChild<QAction*>(QString::fromLatin1(id));
    }

    int shown = 0;
    std::vector<int> exits;
    QSystemTrayIcon* tray = nullptr;
};

TEST_F(TrayTest, TheTrayMainWithIconTooltipAndMenu)
{
    EXPECT_EQ(find_tray(), tray);
    EXPECT_EQ(tray->objectName(), "main");
    EXPECT_EQ(tray->toolTip(), QStringLiteral("sablo - 未连接设备"));
    auto const image = tray->icon().pixmap(32, 32).toImage();
    ASSERT_FALSE(image.isNull());
    // Pixels 0 and 31 are opposite corners of the 32 by 32 image, so the colour must reach its
    // edges.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0x00, 0x66, 0xCC));
    EXPECT_EQ(image.pixelColor(31, 31), QColor(0x00, 0x66, 0xCC));

    ASSERT_NE(tray->contextMenu(), nullptr);
    std::vector<std::pair<QString, QString>> items;
    for (auto* item : tray->contextMenu()->actions()) {
        EXPECT_TRUE(item->isEnabled());
        EXPECT_TRUE(item->shortcut().isEmpty());
        items.emplace_back(item->objectName(), item->text());
    }
    // ElementsAre also fails on another order or an extra item.
    EXPECT_THAT(items, ElementsAre(std::pair{QStringLiteral("show"), QStringLiteral("显示窗口")},
                                   std::pair{QStringLiteral("quit"), QStringLiteral("断开并退出")}));
}

TEST_F(TrayTest, MenuItemsShowTheWindowOrExitWithZero)
{
    action("show")->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_THAT(exits, IsEmpty());
    action("quit")->trigger();
    EXPECT_THAT(exits, ElementsAre(0));
    EXPECT_EQ(shown, 1);
}

TEST_F(TrayTest, OnlyExactMenuIdsAct)
{
    TrayHandlers const handlers{[this] { ++shown; }, [this](int code) { exits.push_back(code); }};
    // Near misses on purpose: other case, a trailing space, a cut-off id.
    for (auto const* id : {"Quit", "quit ", "qui", "SHOW", "hide", ""})
        on_tray_menu_event(id, handlers);
    EXPECT_EQ(shown, 0);
    EXPECT_THAT(exits, IsEmpty());
}

TEST_F(TrayTest, OnlyTheLeftClickShowsTheWindow)
{
    for (auto const reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick,
                              QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown})
        Q_EMIT tray->activated(reason);
    EXPECT_EQ(shown, 0);
    Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(shown, 1);
    EXPECT_THAT(exits, IsEmpty());
}

TEST_F(TrayTest, TheTooltipIsSetFromAnyThread)
{
    TrayTooltipRelay relay;
    // The thread has ended before the wait begins, so the text must outlive its sender.
    std::thread([&relay] { relay.set_tooltip("sablo - 正在传输 (2/5)"); }).join();
    EXPECT_TRUE(sablo::test::process_events_until(
        [&] { return tray->toolTip() == QStringLiteral("sablo - 正在传输 (2/5)"); }));
}

TEST(MainWindow, ShowingBringsAMinimisedWindowBack)
{
    sablo::test::qt_app();
    show_main_window();   // no window "main": nothing happens

    auto other = std::make_unique<QWidget>();
    other->setObjectName("other");
    auto window = std::make_unique<QWidget>();
    window->setObjectName("main");
    EXPECT_EQ(main_window(), window.get());

    window->showMinimized();
    // Without a minimised start the checks below would prove nothing.
    ASSERT_TRUE(window->isMinimized());
    show_main_window();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(other->isVisible());
}

}   // namespace
}   // namespace sablo::desktop
