#pragma once
#include <memory>

#include "sablo/commands/exit_gate.hpp"
#include "sablo/commands/other_views.hpp"
#include "sablo/commands/song_cache.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {

// The open player behind its async mutex; it lives in the device library so the WebDAV server
// can share it without depending on the commands.
using DeviceSlot = core::DeviceSlot;

// The device commands' shared state. Copies share the same slot and cache.
struct DeviceState {
    std::shared_ptr<DeviceSlot> device = std::make_shared<DeviceSlot>();
    std::shared_ptr<SongCache> song_cache = std::make_shared<SongCache>();

    std::shared_ptr<OtherViews> other_views = std::make_shared<OtherViews>();
    // What the application's exit waits for: the batches under way.
    std::shared_ptr<ExitGate> exit_gate = std::make_shared<ExitGate>();

    // What every change of a unit calls: no cached view outlives it.
    void invalidate_song_cache(core::MemUnit mem_unit) const
    {
        song_cache->invalidate(mem_unit);
        other_views->unit_changed(mem_unit);
    }
    void clear_song_cache() const
    {
        song_cache->clear();
        other_views->drop();
    }
    void all_units_changed() const
    {
        song_cache->clear();
        for (auto const mem_unit : {core::kInternalMemory, core::kSdCard})
            other_views->unit_changed(mem_unit);
    }
    // A change of playlists only: the song lists stay.
    void playlists_changed() const { other_views->drop(); }
};

}   // namespace sablo::commands
