#pragma once
#include <functional>
#include <string_view>

#include <QImage>
#include <QSystemTrayIcon>

class QWidget;

namespace sablo::desktop {

struct TrayHandlers {
    std::function<void()> show_window;
    std::function<void(int code)> exit;
};

// The tray icon "main" with its menu, parented to the application object so the command layer
// can find it by id. Shown at once; a missing tray host only means it is not seen.
QSystemTrayIcon* build_tray(TrayHandlers const& handlers);

// "show" shows the window, "quit" exits with 0; any other id does nothing.
void on_tray_menu_event(std::string_view id, TrayHandlers const& handlers);

// Only the left click shows the window.
void on_tray_icon_event(QSystemTrayIcon::ActivationReason reason, TrayHandlers const& handlers);

// The window labelled "main", or nothing.
QWidget* main_window();

// Shows and focuses the window "main"; a minimised window comes back.
void show_main_window();

// The default window icon as an image (32×32 RGBA).
QImage default_icon_image();

}   // namespace sablo::desktop
