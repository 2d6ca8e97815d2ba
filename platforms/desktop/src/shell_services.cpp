/*
 * Passes back-end events to the page bridge and tooltip texts to the tray icon, dropping either
 * when its target does not exist.
 */
#include "shell_services.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include "configuration.hpp"
#include "page_bridge.hpp"

namespace sablo::desktop {

void EventRelay::emit(std::string_view name, std::string payload_json)
{
    // The acquire load pairs with the release store in attach(): a thread that sees the pointer
    // also sees the bridge as it was built before that.
    if (auto* bridge = bridge_.load(std::memory_order_acquire))
        bridge->post_event(std::string(name), std::move(payload_json));
}

void TrayTooltipRelay::set_tooltip(std::string text)
{
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // The lambda runs later, in the application object's thread, and looks the tray up there
    // because widgets must not be touched from other threads.
    QMetaObject::invokeMethod(
        app,
        [text = std::move(text)] {
            if (auto* tray = find_tray()) tray->setToolTip(QString::fromStdString(text));
        },
        Qt::QueuedConnection);
}

QSystemTrayIcon* find_tray()
{
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return nullptr;
    return app->findChild<QSystemTrayIcon*>(QString::fromUtf8(kTrayId.data(), kTrayId.size()),
                                            Qt::FindDirectChildrenOnly);
}

}   // namespace sablo::desktop
