#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sablo/commands/rename_item_input.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::commands {

// The units that the all-songs batches and the repair scans walk, in this order.
inline constexpr core::MemUnit kCachedUnits[] = {0, 1};

// The songs ("MPG3" records) of a scan, in slot order, under the titles they show.
std::vector<core::SongEntry> song_entries(std::vector<core::RioFile> const& records, core::MemUnit mem_unit);

// The songs the page chose, under the titles its listing showed.
std::vector<core::SongEntry> to_entries(std::vector<RenameItemInput> const& items);

}   // namespace sablo::commands
