#pragma once
#include <filesystem>
#include <vector>

namespace sablo::core {

// Appends the MP3 files under one folder, walked as expand_paths walks it. Never fails.
void collect_mp3_files(std::filesystem::path const& folder, std::vector<std::filesystem::path>& found);

}   // namespace sablo::core
