#include "commands/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "sablo/commands/errors.hpp"

namespace sablo::commands {
namespace {

std::string system_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

// A name in the target's folder that no one else uses, so the rename stays within one file system.
std::string temporary_beside(std::filesystem::path const& target)
{
    static std::atomic<unsigned> counter{0};
    // not named after the target: a name of 255 bytes would leave no room for a suffix
    auto const name = fmt::format(".sablo-{}-{}.part", ::getpid(), counter++);
    return (target.parent_path() / name).string();
}

std::optional<std::string> write_all(int fd, std::span<std::uint8_t const> data)
{
    std::size_t written = 0;
    while (written < data.size()) {
        auto const n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_text(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return system_text(errno);
    return std::nullopt;
}

struct Target {
    std::string path;             // what the new file is renamed over
    std::optional<mode_t> mode;   // of the file that is there, if any
};

// A rename over anything but a regular file would swap a pipe, a device or a folder for a file,
// and a rename over a link would leave the file it names with its old bytes; a link to a regular
// file is followed to that file instead.
std::variant<Target, std::string> target_of(std::string const& path)
{
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0) {
        if (errno == ENOENT) return Target{path, std::nullopt};
        return system_text(errno);
    }
    if (S_ISREG(found.st_mode)) return Target{path, found.st_mode};
    if (S_ISLNK(found.st_mode) && ::stat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> const named(::realpath(path.c_str(), nullptr),
                                                                &std::free);
        if (!named) return system_text(errno);
        return Target{named.get(), found.st_mode};
    }
    return not_a_regular_file(path);
}

}   // namespace

std::optional<std::string> replace_file(std::string const& path, std::span<std::uint8_t const> data)
{
    auto const resolved = target_of(path);
    if (auto const* refusal = std::get_if<std::string>(&resolved)) return *refusal;
    auto const& [target_path, existing_mode] = std::get<Target>(resolved);
    std::filesystem::path const target(target_path);
    std::string temporary;
    int fd = -1;
    do {
        temporary = temporary_beside(target);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) return system_text(errno);

    // A file that is replaced keeps its permissions, as it did when it was overwritten in place.
    if (existing_mode) ::fchmod(fd, *existing_mode & 07777);

    auto failure = write_all(fd, data);
    if (::close(fd) != 0 && !failure) failure = system_text(errno);
    if (!failure && ::rename(temporary.c_str(), target_path.c_str()) != 0) failure = system_text(errno);
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    // the rename itself reaches the disk with the folder's entry; the file is in place either way
    auto const folder_path = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    int const folder = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

}   // namespace sablo::commands
