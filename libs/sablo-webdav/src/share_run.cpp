#include "share_run.hpp"

#include <sys/socket.h>

namespace sablo::webdav {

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
    std::lock_guard hold(mutex_);
    open_.erase(id);
}

void ShareRun::stop()
{
    std::lock_guard hold(mutex_);
    stopped_->store(true);
    for (auto const& [id, descriptor] : open_)
        ::shutdown(descriptor, SHUT_RD);
}

}   // namespace sablo::webdav
