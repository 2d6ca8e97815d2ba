#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::commands {

// A song's name on the player: its record name after the last "\" or "/" (empty when it ends
// with one).
std::string_view device_song_name(std::string_view record_name);

// Every name a listed song answers to: its name as read, and its name as stored when those bytes
// are UTF-8 that reads otherwise. Other software's records are read through a repair guess, which
// may turn the name of a file in the folder into another.
std::vector<std::string> device_song_names(core::RioFile const& record);

// The device song name a local file gets once uploaded: its record name is cut to the record's
// field and read back as every listing reads it, so a long name still matches its stored copy.
std::string stored_song_name(std::string_view local_name);

}   // namespace sablo::commands
