/*
 * Ends a run of the share through a flag, a pipe that wakes the polling thread and a read shutdown
 * of each registered socket. One mutex orders registering against stopping, so a connection is
 * either refused or shut down.
 */
#include "share_run.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sablo/core/platform.hpp"

namespace sablo::webdav {

ShareRun::ShareRun()
{
    if (core::pipe_closed_on_exec(wakeup_) != 0) {
        wakeup_[0] = wakeup_[1] = -1;
        return;
    }
    // a stop never waits on a full pipe, and the server's read of it never blocks
    for (int const descriptor : wakeup_)
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

ShareRun::~ShareRun()
{
    for (int const descriptor : wakeup_)
        if (descriptor >= 0) ::close(descriptor);
}

std::optional<std::size_t> ShareRun::open(int descriptor)
{
    std::lock_guard hold(mutex_);
    if (stopped()) return std::nullopt;
    auto const id = next_id_++;
    open_.emplace(id, descriptor);
    return id;
}

void ShareRun::close(std::size_t id)
{
    // The key is an id because the system hands a closed descriptor's number out again.
    std::lock_guard hold(mutex_);
    open_.erase(id);
}

void ShareRun::stop()
{
    std::lock_guard hold(mutex_);
    stopped_->store(true);
    if (wakeup_[1] >= 0) {
        char const byte = 1;
        // A failed write is ignored: a full pipe is readable already.
        [[maybe_unused]] auto const written = ::write(wakeup_[1], &byte, 1);
    }
    for (auto const& [id, descriptor] : open_)
        ::shutdown(descriptor, SHUT_RD);
}

}   // namespace sablo::webdav
