#pragma once
#include <atomic>
#include <string>
#include <string_view>

#include "sablo/commands/event_sink.hpp"

class QSystemTrayIcon;

// What the command layer reaches of the shell. Both exist before the page and the tray do, and
// both are called from runtime threads.
namespace sablo::desktop {

class PageBridge;

// Forwards the back end's events to the page; events sent before the page is attached are dropped.
class EventRelay final : public commands::EventSink {
public:
    void attach(PageBridge* bridge) { bridge_.store(bridge, std::memory_order_release); }
    void emit(std::string_view name, std::string payload_json) override;

private:
    std::atomic<PageBridge*> bridge_{nullptr};
};

// Sets the tooltip of the tray icon "main" on the Qt thread, wherever it is called from.
class TrayTooltipRelay final : public commands::TrayTooltip {
public:
    void set_tooltip(std::string text) override;
};

// The tray icon "main", looked up among the application object's children; Qt thread only.
QSystemTrayIcon* find_tray();

}   // namespace sablo::desktop
