#pragma once
#include <memory>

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

    void invalidate_song_cache(core::MemUnit mem_unit) const { song_cache->invalidate(mem_unit); }
    void clear_song_cache() const { song_cache->clear(); }
};

}   // namespace sablo::commands
