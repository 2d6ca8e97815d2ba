#include <sys/stat.h>

#include <set>
#include <utility>

#include "api/collect_mp3_files.hpp"
#include "sablo/core/api/expand_paths.hpp"

namespace sablo::core {
namespace {

namespace fs = std::filesystem;

// The extension test is exact and case-sensitive: "song.MP3" and a bare ".mp3" are not kept.
bool has_mp3_extension(fs::path const& path)
{
    // "dir/a.mp3/" names a.mp3 as its last component, as "dir/a.mp3" does.
    auto const name = (path.has_filename() ? path.filename() : path.parent_path().filename()).native();
    auto const dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return false;
    return name.compare(dot + 1, std::string::npos, "mp3") == 0;
}

// Follows links, as a folder reached through a link is walked like any other.
bool is_folder(fs::path const& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

using FolderId = std::pair<dev_t, ino_t>;

void collect(fs::path const& folder, std::vector<fs::path>& found, std::set<FolderId>& visited)
{
    // Links may lead back into the tree; each folder is walked once so the walk always ends.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) return;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (fs::directory_iterator const end; it != end; it.increment(ec)) {
        if (ec) return;
        auto const path = folder / it->path().filename();
        if (is_folder(path))
            collect(path, found, visited);
        else if (has_mp3_extension(path))
            found.push_back(path);
    }
}

}   // namespace

std::vector<fs::path> expand_paths(std::span<std::string const> paths)
{
    std::vector<fs::path> found;
    for (auto const& text : paths) {
        fs::path const path{text};
        if (is_folder(path))
            collect_mp3_files(path, found);
        else if (has_mp3_extension(path))
            found.push_back(path);
    }
    return found;
}

void collect_mp3_files(fs::path const& folder, std::vector<fs::path>& found)
{
    std::set<FolderId> visited;
    collect(folder, found, visited);
}

}   // namespace sablo::core
