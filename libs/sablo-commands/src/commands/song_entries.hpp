#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sablo/commands/rename_item_input.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::commands {

// The units that the all-songs batches and the repair scans walk, in this order.
inline constexpr core::MemUnit kCachedUnits[] = {0, 1};

// The title a song shows: its record title, or when that is empty its file name without folder
// and last extension ("D:\Some Song.mp3" gives "Some Song", "D:\.mp3" gives "").
std::string display_title(core::RioFile const& record);

// The songs ("MPG3" records) of a scan, in slot order, under their display titles.
std::vector<core::SongEntry> song_entries(std::vector<core::RioFile> const& records, core::MemUnit mem_unit);

std::vector<core::SongEntry> to_entries(std::vector<RenameItemInput> const& items);

}   // namespace sablo::commands
