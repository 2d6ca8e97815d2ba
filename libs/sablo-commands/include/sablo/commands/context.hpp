#pragma once
#include "sablo/commands/device_state.hpp"
#include "sablo/commands/event_sink.hpp"

namespace sablo::commands {

// Everything a command handler may reach: the shared states and the shell's services.
struct Context {
    Context(EventSink& events, TrayTooltip& tray) : events(events), tray(tray) {}
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    EventSink& events;
    TrayTooltip& tray;
    // The open player and the song cache; hand copies to the WebDAV server and the sync run.
    DeviceState state;
};

}  // namespace sablo::commands
