/*
 * Takes the process mutex first and then the lock on a file beside the rules, and lets go in
 * reverse: the destructor closes the file before the mutex member is released. When the
 * constructor throws, that destructor does not run, so the failure path closes the file itself,
 * while the mutex member is still released.
 */
#include "sync/rules_file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "sablo/commands/sync/sync_error.hpp"

namespace sablo::commands {
namespace {

std::mutex& process_mutex()
{
    // One mutex serves the whole process, whatever path a lock is made for.
    static std::mutex mutex;
    return mutex;
}

}   // namespace

RulesFileLock::RulesFileLock(std::filesystem::path const& rules_path) : in_process_(process_mutex())
{
    std::error_code ec;
    std::filesystem::create_directories(rules_path.parent_path(), ec);
    if (ec) throw SyncError::create_folder_failed(ec.message());
    auto lock_path = rules_path;
    lock_path += ".lock";
    // without waiting, should someone have put a pipe there
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd_ < 0) throw SyncError::write_failed(std::system_category().message(errno));
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved first, because closing the file may change errno.
        auto const error = errno;
        ::close(fd_);
        throw SyncError::write_failed(std::system_category().message(error));
    }
}

RulesFileLock::~RulesFileLock()
{
    // closing the file lets go of its lock
    ::close(fd_);
}

}   // namespace sablo::commands
