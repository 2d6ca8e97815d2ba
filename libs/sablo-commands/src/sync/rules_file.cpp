#include "sablo/commands/sync/rules_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "sablo/commands/app_data_folder.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error)
{
    return std::system_category().message(error);
}

// The whole file, or none when it cannot be opened or read.
std::optional<std::string> read_whole_file(fs::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[1 << 14];
    for (;;) {
        auto const n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::uint64_t epoch_seconds()
{
    auto const seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

[[noreturn]] void fail_write(int error)
{
    throw SyncError::write_failed(system_text(error));
}

// Rules the user cannot see in the list must not be lost by the next save: an existing file that
// does not read as rules is kept under another name.
void set_aside_unreadable(fs::path const& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    auto const text = read_whole_file(path);
    if (text && parse_rules_file(*text)) return;
    auto aside = path;
    aside += fmt::format(".bad-{}", epoch_seconds());
    if (::rename(path.c_str(), aside.c_str()) != 0) fail_write(errno);
}

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        auto const n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::system_category());
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The new content lands whole or not at all: written and flushed beside the file, then renamed
// over it.
void replace_file(fs::path const& path, std::string_view text)
{
    static std::atomic<unsigned> counter{0};
    auto temporary = path;
    temporary += fmt::format(".tmp-{}-{}", ::getpid(), counter++);
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) fail_write(errno);
    int error = 0;
    try {
        write_all(fd, text);
        if (::fsync(fd) != 0) error = errno;
    } catch (std::system_error const& e) {
        error = e.code().value();
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail_write(error);
    }
    // the rename itself reaches the disk with the folder's entry
    int const folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}   // namespace

std::unique_lock<std::mutex> lock_rules_file()
{
    static std::mutex file_mutex;
    return std::unique_lock(file_mutex);
}

fs::path sync_rules_path()
{
    auto const folder = application_data_folder();
    if (!folder) throw SyncError::no_data_folder();
    return *folder / "sablo" / "sync_rules.json";
}

std::vector<SyncRule> load_rules()
{
    try {
        auto const text = read_whole_file(sync_rules_path());
        if (!text) return {};
        return parse_rules_file(*text).value_or(std::vector<SyncRule>{});
    } catch (SyncError const&) {
        return {};
    }
}

void save_rules(std::vector<SyncRule> const& rules)
{
    auto const path = sync_rules_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw SyncError::create_folder_failed(ec.message());
    auto const text = rules_file_text(rules);
    set_aside_unreadable(path);
    replace_file(path, text);
}

}   // namespace sablo::commands
