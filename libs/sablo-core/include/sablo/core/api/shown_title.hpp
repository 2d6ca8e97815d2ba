#pragma once
#include <string>

#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {

// The title a song shows: its record title, or when that is empty its file name without folder
// and last extension ("D:\Some Song.mp3" gives "Some Song", "D:\.mp3" gives "").
std::string shown_title(RioFile const& record);

}   // namespace sablo::core
