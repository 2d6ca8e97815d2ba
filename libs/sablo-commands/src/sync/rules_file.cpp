#include "sablo/commands/sync/rules_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "commands/replace_file.hpp"
#include "sablo/commands/app_data_folder.hpp"
#include "sync/rules_file_lock.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;

std::string system_text(int error)
{
    return std::system_category().message(error);
}

// The whole file, or none when it is missing or cannot be read. A path that is not a regular file
// is refused before it is opened for reading: a pipe would wait for a writer.
std::optional<std::string> read_whole_file(fs::path const& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) throw SyncError::rules_not_a_file(path.string());
    // without waiting, should the path become a pipe after the check
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw SyncError::rules_not_a_file(path.string());
    }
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

std::span<std::uint8_t const> bytes_of(std::string_view text)
{
    return {reinterpret_cast<std::uint8_t const*>(text.data()), text.size()};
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
// does not read as rules is kept under another name. Its bytes are copied when they can be read,
// so a link keeps naming the file the save then replaces.
void set_aside_unreadable(fs::path const& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    auto const text = read_whole_file(path);
    if (text && parse_rules_file(*text)) return;
    auto aside = path;
    aside += fmt::format(".bad-{}", epoch_seconds());
    if (!text) {
        if (::rename(path.c_str(), aside.c_str()) != 0) fail_write(errno);
        return;
    }
    if (auto const failure = replace_file(aside.string(), bytes_of(*text)))
        throw SyncError::write_failed(*failure);
}

}   // namespace

fs::path sync_rules_path()
{
    auto const folder = application_data_folder();
    if (!folder) throw SyncError::no_data_folder();
    return *folder / "sablo" / "sync_rules.json";
}

std::vector<SyncRule> load_rules()
{
    std::optional<fs::path> path;
    try {
        path = sync_rules_path();
    } catch (SyncError const&) {
        return {};
    }
    auto const text = read_whole_file(*path);
    if (!text) return {};
    return parse_rules_file(*text).value_or(std::vector<SyncRule>{});
}

void save_rules(std::vector<SyncRule> const& rules)
{
    auto const path = sync_rules_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw SyncError::create_folder_failed(ec.message());
    auto const text = rules_file_text(rules);
    set_aside_unreadable(path);
    if (auto const failure = replace_file(path.string(), bytes_of(text)))
        throw SyncError::write_failed(*failure);
}

void change_rules(std::function<void(std::vector<SyncRule>&)> const& change)
{
    RulesFileLock const hold(sync_rules_path());
    auto rules = load_rules();
    change(rules);
    save_rules(rules);
}

}   // namespace sablo::commands
