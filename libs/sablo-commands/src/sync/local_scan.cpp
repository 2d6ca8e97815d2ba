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

// "mp3" after the last dot, exactly; a leading dot alone starts a hidden name, not an extension.
bool has_mp3_extension(std::string_view name)
{
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "mp3";
}

void walk(fs::path const& folder, FolderLister const& lister, LocalScan& scan)
{
    auto const listing = lister(folder);
    for (auto const& entry : listing.entries) {
        auto path = folder / entry.name;
        if (entry.kind == FolderEntry::Kind::Folder) {
            walk(path, lister, scan);
        } else if (entry.kind == FolderEntry::Kind::File && has_mp3_extension(entry.name) &&
                   text::is_valid_utf8(entry.name)) {
            scan.files.insert_or_assign(entry.name, std::move(path));
        }
    }
    if (listing.error) {
        if (scan.outcome == LocalScan::Outcome::Complete) scan.first_error = *listing.error;
        scan.outcome = LocalScan::Outcome::Incomplete;
    }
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
            scan.outcome = LocalScan::Outcome::Incomplete;
            scan.first_error = failure(folder, error);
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
