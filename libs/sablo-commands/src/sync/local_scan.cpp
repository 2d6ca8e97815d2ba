#include "sablo/commands/sync/local_scan.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "sablo/text/utf8.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;

FolderEntry::Kind kind_of(mode_t mode)
{
    if (S_ISREG(mode)) return FolderEntry::Kind::File;
    if (S_ISDIR(mode)) return FolderEntry::Kind::Folder;
    if (S_ISLNK(mode)) return FolderEntry::Kind::Link;
    return FolderEntry::Kind::Other;
}

std::optional<FolderEntry::Kind> kind_of(unsigned char d_type)
{
    switch (d_type) {
        case DT_REG:
            return FolderEntry::Kind::File;
        case DT_DIR:
            return FolderEntry::Kind::Folder;
        case DT_LNK:
            return FolderEntry::Kind::Link;
        case DT_UNKNOWN:
            return std::nullopt;
        default:
            return FolderEntry::Kind::Other;
    }
}

std::string failure(fs::path const& path, int error)
{
    return fmt::format("{}: {}", text::lossy_utf8(path.native()), std::system_category().message(error));
}

// "mp3" after the last dot in any letter case; a leading dot alone starts a hidden name, not an
// extension.
bool has_mp3_extension(std::string_view name)
{
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    auto const extension = name.substr(dot + 1);
    auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return extension.size() == 3 && lower(extension[0]) == 'm' && lower(extension[1]) == 'p' &&
           extension[2] == '3';
}

void note_gap(LocalScan& scan, std::string gap)
{
    scan.gaps.push_back(std::move(gap));
    scan.outcome = LocalScan::Outcome::Incomplete;
}

std::string link_failure(fs::path const& link, int error)
{
    std::error_code unread;
    auto const target = fs::read_symlink(link, unread);
    return fmt::format("{} -> {}: {}", text::lossy_utf8(link.native()), text::lossy_utf8(target.native()),
                       std::system_category().message(error));
}

// A link is taken when it names a regular file. One to a folder is not walked (it may lead back
// up), and one whose target is gone or cannot be looked at may stand for songs on a disk that is
// not mounted: past either, the scan cannot vouch for the folder.
bool is_link_to_file(fs::path const& path, LocalScan& scan)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        int const error = errno;
        note_gap(scan, link_failure(path, error));
        return false;
    }
    if (S_ISDIR(st.st_mode)) note_gap(scan, link_failure(path, EISDIR));
    return S_ISREG(st.st_mode);
}

void walk(fs::path const& folder, FolderLister const& lister, LocalScan& scan)
{
    auto const listing = lister(folder);
    for (auto const& entry : listing.entries) {
        auto path = folder / entry.name;
        switch (entry.kind) {
            case FolderEntry::Kind::Folder:
                walk(path, lister, scan);
                continue;
            case FolderEntry::Kind::Link:
                if (!is_link_to_file(path, scan)) continue;
                break;
            case FolderEntry::Kind::File:
                break;
            case FolderEntry::Kind::Other:
                continue;
        }
        if (!has_mp3_extension(entry.name)) continue;
        // a name in a legacy encoding matches no song, so the song it holds cannot be told
        if (!text::is_valid_utf8(entry.name)) {
            note_gap(scan, failure(path, EILSEQ));
            continue;
        }
        scan.files[entry.name].push_back(std::move(path));
    }
    if (listing.error) note_gap(scan, *listing.error);
}

}   // namespace

FolderListing list_folder(fs::path const& folder)
{
    FolderListing listing;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        listing.error = failure(folder, errno);
        return listing;
    }
    for (;;) {
        errno = 0;
        auto const* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) listing.error = failure(folder, errno);
            break;
        }
        std::string_view const name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto kind = kind_of(entry->d_type);
        if (!kind) {
            struct stat st {};
            if (::lstat((folder / name).c_str(), &st) != 0) {
                if (!listing.error) listing.error = failure(folder / name, errno);
                continue;
            }
            kind = kind_of(st.st_mode);
        }
        listing.entries.push_back({std::string(name), *kind});
    }
    return listing;
}

LocalScan scan_local_mp3_files(fs::path const& folder, FolderLister const& lister)
{
    LocalScan scan;
    // The root is followed when it is a link; only what lies below it is taken by its own type.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        int const error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            scan.outcome = LocalScan::Outcome::Missing;
        } else {
            note_gap(scan, failure(folder, error));
        }
        return scan;
    }
    if (!S_ISDIR(st.st_mode)) {
        scan.outcome = LocalScan::Outcome::Missing;
        return scan;
    }
    walk(folder, lister, scan);
    return scan;
}

}   // namespace sablo::commands
