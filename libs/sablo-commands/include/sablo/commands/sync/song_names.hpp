#pragma once
#include <string>
#include <string_view>

namespace sablo::commands {

// A song's name on the player: its record name after the last "\" or "/" (empty when it ends
// with one).
std::string_view device_song_name(std::string_view record_name);

// The device song name a local file gets once uploaded: its record name is cut to the record's
// field and read back as every listing reads it, so a long name still matches its stored copy.
std::string stored_song_name(std::string_view local_name);

}   // namespace sablo::commands
