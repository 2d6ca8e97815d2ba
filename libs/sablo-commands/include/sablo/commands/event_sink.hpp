#pragma once
#include <string>
#include <string_view>

namespace sablo::commands {

// Where commands send their events ("upload-progress", …): the shell forwards them to the page,
// tests record them. Called from any runtime thread; an implementation keeps their order.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, std::string payload_json) = 0;
};

// The tray icon's tooltip, settable from any thread.
class TrayTooltip {
public:
    virtual ~TrayTooltip() = default;
    virtual void set_tooltip(std::string text) = 0;
};

}   // namespace sablo::commands
