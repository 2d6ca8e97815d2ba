#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sablo/commands/rename_item_input.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::commands {

// The units that the all-songs batches and the repair scans walk, in this order.
inline constexpr core::MemUnit kCachedUnits[] = {0, 1};

// The songs ("MPG3" records) of a scan, in slot order, under the titles they show.
std::vector<core::SongEntry> song_entries(std::vector<core::RioFile> const& records, core::MemUnit mem_unit);

// The item of a unit that a batch over every song could not list, in place of its songs: not tried
// when the player has left (the page then tells a batch cut short), else failed with the reason.
// Never left out, which would read as a unit without songs.
core::RenameOutcome unit_not_listed(core::Transport const& transport, core::MemUnit mem_unit,
                                    core::SabloError const& error);

// The songs the page chose, under the titles its listing showed.
std::vector<core::SongEntry> to_entries(std::vector<RenameItemInput> const& items);

}   // namespace sablo::commands
