#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sablo::commands {

// One entry of a folder listing, typed by itself: a link is a link, never what it points to.
struct FolderEntry {
    enum class Kind { File, Folder, Link, Other };
    std::string name;
    Kind kind = Kind::Other;
};

// What one folder listing gave: the entries read, and the error that ended it early, if any.
struct FolderListing {
    std::vector<FolderEntry> entries;
    std::optional<std::string> error;
};

// Lists one folder. Tests put one here that fails where they want.
using FolderLister = std::function<FolderListing(std::filesystem::path const&)>;

// The listing of the real file system, in the order the system gives.
FolderListing list_folder(std::filesystem::path const& folder);

// The MP3 files below a sync folder, keyed by their bare name, and whether the scan saw all of
// it: a run may only delete songs on the word of a complete scan.
struct LocalScan {
    enum class Outcome { Complete, Incomplete, Missing };
    Outcome outcome = Outcome::Complete;
    // every path met under each name, in the walk's order; two are a clash no upload can settle
    std::unordered_map<std::string, std::vector<std::filesystem::path>> files;
    // "<path>: <reason>" for each thing that may hide a song: a folder that could not be read, an
    // MP3 whose name is not UTF-8, a link to a folder or to what cannot be looked at
    // ("<link> -> <target>: <reason>"); any of them makes the scan Incomplete
    std::vector<std::string> gaps;
};

// Walks `folder` as given (no tilde, relative to the working folder), following it when it is a
// link but no link below it to a folder. Keeps regular files, and links to regular files, whose
// UTF-8 names end in ".mp3" in any letter case. A root that is no folder is Missing.
LocalScan scan_local_mp3_files(std::filesystem::path const& folder, FolderLister const& lister = list_folder);

}   // namespace sablo::commands
