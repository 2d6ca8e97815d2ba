#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace sablo::core {

// The MP3 files among the chosen files and folders, in the given and listing order; folders are
// walked through links, each folder at most once per walk. Never fails.
std::vector<std::filesystem::path> expand_paths(std::span<std::string const> paths);

}   // namespace sablo::core
