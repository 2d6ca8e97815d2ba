#pragma once
#include <filesystem>
#include <mutex>

namespace sablo::commands {

// Held from a load of the rules file to the save that follows it, so that no change answered by
// one writer is undone by another's save. Every process on the data folder (a second window, a
// script) takes the advisory lock on "<rules file>.lock" beside it; a mutex stands for that lock
// among this process's own threads too, as a file system may keep it per process. Waits for both:
// take it on the blocking pool. Throws SyncError with the page's text when the folder or the lock
// file cannot be made.
class RulesFileLock {
public:
    explicit RulesFileLock(std::filesystem::path const& rules_path);
    ~RulesFileLock();
    RulesFileLock(RulesFileLock const&) = delete;
    RulesFileLock& operator=(RulesFileLock const&) = delete;

private:
    std::unique_lock<std::mutex> in_process_;
    int fd_ = -1;
};

}   // namespace sablo::commands
