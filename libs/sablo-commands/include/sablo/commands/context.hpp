#pragma once
#include <optional>

#include "sablo/audio/audio_state.hpp"
#include "sablo/commands/device_state.hpp"
#include "sablo/commands/event_sink.hpp"
#include "sablo/webdav/server.hpp"

namespace sablo::usb {
class UsbHost;
}   // namespace sablo::usb

namespace sablo::commands {

// Everything a command handler may reach: the shared states and the shell's services.
struct Context {
    Context(EventSink& event_sink, TrayTooltip& tray_tooltip) : events(event_sink), tray(tray_tooltip)
    {
        // every writer's deletes and rewrites, the share's own among them, go through the slot's
        // player
        state.device->set_record_hooks(
            {[views = state.other_views](core::MemUnit mem_unit, std::uint32_t file_no) {
                 views->record_freed(mem_unit, file_no);
             },
             [views = state.other_views](core::MemUnit mem_unit, std::uint32_t file_no,
                                         core::Transport::Rewritten stored) {
                 views->record_rewritten(mem_unit, file_no, stored);
             }});
    }
    Context(Context const&) = delete;
    Context& operator=(Context const&) = delete;

    // Where the connection commands find and open devices: the process-wide libusb host unless
    // a tool or test puts another one here.
    usb::UsbHost& usb() const;

    EventSink& events;
    TrayTooltip& tray;
    // The open player and the song cache; hand copies to the WebDAV server and the sync run.
    DeviceState state;
    // The audio preview's state, once the shell has started the audio thread.
    std::optional<audio::AudioState> audio;
    usb::UsbHost* usb_host = nullptr;
    // The one WebDAV share, created stopped; tests put one on a free port here.
    std::unique_ptr<webdav::WebDavServer> webdav = std::make_unique<webdav::WebDavServer>();
};

}   // namespace sablo::commands
