#pragma once
#include <filesystem>

namespace sablo::core {

// Whether a path that cannot be opened names, with U+FFFD in place of some bytes, a file or folder
// whose name is not UTF-8: a listing or a file dialog that turned the name into text replaced them,
// so the name can no longer reach the file. Touches only the folders along the path.
bool names_a_non_utf8_file(std::filesystem::path const& path);

}   // namespace sablo::core
