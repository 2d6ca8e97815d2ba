#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace sablo::webdav {

// One run of the share, from its start to its stop: whether it was stopped, and the connections
// still open, so that the stop ends every one of them.
class ShareRun {
public:
    ShareRun();
    ~ShareRun();
    ShareRun(ShareRun const&) = delete;
    ShareRun& operator=(ShareRun const&) = delete;

    std::shared_ptr<std::atomic<bool> const> stopped_flag() const { return stopped_; }
    bool stopped() const noexcept { return stopped_->load(); }

    // Counts a connection's socket as open; nothing once the run is stopped, and the connection
    // is to be closed unread.
    std::optional<std::size_t> open(int descriptor);
    // Called before the socket is closed, so the stop never reaches a descriptor used again.
    void close(std::size_t id);

    // Sets the flag, wakes the server thread and ends the reading side of every open connection:
    // one waiting for its next request sees its end at once, and nothing more is read from any.
    // Answers still go out.
    void stop();

    // Readable once the run is stopped, for the server thread to wait on beside its listening
    // socket; -1 when no descriptor could be had, and the thread then sees the flag on its next look.
    int stop_wakeup() const noexcept { return wakeup_[0]; }

private:
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex_;
    std::unordered_map<std::size_t, int> open_;
    std::size_t next_id_ = 0;
    int wakeup_[2] = {-1, -1};
};

}   // namespace sablo::webdav
