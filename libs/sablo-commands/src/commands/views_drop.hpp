#pragma once
#include <optional>

#include "sablo/commands/device_state.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {

// Drops the cached views of what a command changes on the player when it ends, by its answer or by
// an exception: a change that failed midway may have written part of its work. Declared before the
// device slot is taken, it runs after the slot is let go.
class ViewsDrop {
public:
    enum class Scope { Playlists, AllUnits };

    ViewsDrop(DeviceState const& state, core::MemUnit mem_unit) : state_(state), mem_unit_(mem_unit) {}
    ViewsDrop(DeviceState const& state, Scope scope) : state_(state), scope_(scope) {}
    ViewsDrop(ViewsDrop const&) = delete;
    ViewsDrop& operator=(ViewsDrop const&) = delete;
    ~ViewsDrop()
    {
        if (mem_unit_)
            state_.invalidate_song_cache(*mem_unit_);
        else if (scope_ == Scope::AllUnits)
            state_.all_units_changed();
        else
            state_.playlists_changed();
    }

private:
    DeviceState const& state_;
    std::optional<core::MemUnit> mem_unit_{};
    Scope scope_ = Scope::Playlists;
};

// Tells the views outside the commands of each song a batch stored again under a new number, so
// what named the song names its copy.
inline core::CopyTaken copies_told(DeviceState const& state)
{
    return [views = state.other_views](core::SongRef old_song, std::uint32_t copy) {
        views->song_replaced(old_song.mem_unit, old_song.file_no, copy);
    };
}

}   // namespace sablo::commands
