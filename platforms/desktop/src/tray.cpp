/*
 * Builds the tray icon and its menu, and finds and raises the main window for the rest of the
 * shell. Clicks on the icon and its menu items arrive as Qt signals and go through the two event
 * functions, which turn them into calls of the given handlers. The window and the tray are found
 * by object name, so those names must match the configuration.
 */
#include "tray.hpp"

#include <QApplication>
#include <QMenu>
#include <QWidget>

#include "configuration.hpp"

namespace sablo::desktop {
namespace {

QString qt_text(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}   // namespace

QImage default_icon_image()
{
    auto const pixels = icon_rgba();
    // A row is 32 pixels of 4 bytes, 128 bytes, so the 32 rows read 4096 bytes; the icon data must
    // hold at least that many.
    QImage const view(pixels.data(), kIconSide, kIconSide, qsizetype{kIconSide} * 4, QImage::Format_RGBA8888);
    return view.copy();   // the view does not own the constant pixels
}

QSystemTrayIcon* build_tray(TrayHandlers const& handlers)
{
    auto* tray =
        new QSystemTrayIcon(QIcon(QPixmap::fromImage(default_icon_image())), QCoreApplication::instance());
    tray->setObjectName(qt_text(kTrayId));

    // The menu has no parent widget and lives as long as the tray does.
    auto* menu = new QMenu;
    // A menu without a parent is not deleted by Qt's object tree, so its deletion is tied to the
    // tray's.
    QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
    for (auto const& item : kTrayMenu) {
        auto* action = menu->addAction(qt_text(item.text));
        action->setObjectName(qt_text(item.id));
        // The handlers are captured by value because the reference passed in may end before the
        // first click; with the tray as context, the connection ends with it.
        QObject::connect(action, &QAction::triggered, tray,
                         [handlers, id = item.id] { on_tray_menu_event(id, handlers); });
    }
    tray->setContextMenu(menu);
    tray->setToolTip(qt_text(kTrayTooltip));
    QObject::connect(
        tray, &QSystemTrayIcon::activated, tray,
        [handlers](QSystemTrayIcon::ActivationReason reason) { on_tray_icon_event(reason, handlers); });
    tray->show();
    return tray;
}

void on_tray_menu_event(std::string_view id, TrayHandlers const& handlers)
{
    if (id == "show")
        handlers.show_window();
    else if (id == "quit")
        handlers.exit(kExitOk);
}

void on_tray_icon_event(QSystemTrayIcon::ActivationReason reason, TrayHandlers const& handlers)
{
    if (reason == QSystemTrayIcon::Trigger) handlers.show_window();
}

QWidget* main_window()
{
    auto const label = qt_text(kMainWindow.label);
    for (auto* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == label) return widget;
    return nullptr;
}

void show_main_window()
{
    auto* window = main_window();
    if (window == nullptr) return;
    // Clearing just the minimised bit lets a window that was maximised before come back maximised.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

}   // namespace sablo::desktop
