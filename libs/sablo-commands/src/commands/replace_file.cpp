#include "commands/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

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

}   // namespace

std::optional<std::string> replace_file(std::string const& path, std::span<std::uint8_t const> data)
{
    std::filesystem::path const target(path);
    std::string temporary;
    int fd = -1;
    do {
        temporary = temporary_beside(target);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) return system_text(errno);

    // A file that is replaced keeps its permissions, as it did when it was overwritten in place.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);

    auto failure = write_all(fd, data);
    if (::close(fd) != 0 && !failure) failure = system_text(errno);
    if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0) failure = system_text(errno);
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    return std::nullopt;
}

}   // namespace sablo::commands
