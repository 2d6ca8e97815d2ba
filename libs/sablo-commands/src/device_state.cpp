/*
 * Keeps each unit's song list for a short time, one slot per unit, with a mutex guarding the slots
 * and the clock. A unit number beyond the slots is a miss when read and is ignored when stored or
 * invalidated.
 */
#include "sablo/commands/device_state.hpp"

namespace sablo::commands {

SongCache::SongCache() : now_([] { return std::chrono::steady_clock::now(); }) {}

std::optional<std::vector<SongInfo>> SongCache::fresh(std::uint8_t unit) const
{
    if (unit >= slots_.size()) return std::nullopt;
    std::lock_guard hold(mutex_);
    auto const& slot = slots_[unit];
    if (!slot) return std::nullopt;
    // The age is cut to whole seconds: 9.9 s counts as 9 and is still fresh, 10 s is stale.
    auto const now = now_();
    // a clock that reads earlier than the store counts as fresh
    if (now >= slot->stored &&
        std::chrono::duration_cast<std::chrono::seconds>(now - slot->stored).count() > 9)
        return std::nullopt;
    // The list is copied out under the lock, so a later store or clear leaves the caller's copy
    // alone.
    return slot->songs;
}

void SongCache::store(std::uint8_t unit, std::vector<SongInfo> songs)
{
    if (unit >= slots_.size()) return;
    std::lock_guard hold(mutex_);
    slots_[unit] = Cached{std::move(songs), now_()};
}

void SongCache::invalidate(std::uint8_t unit)
{
    if (unit >= slots_.size()) return;
    std::lock_guard hold(mutex_);
    slots_[unit].reset();
}

void SongCache::clear()
{
    std::lock_guard hold(mutex_);
    for (auto& slot : slots_)
        slot.reset();
}

void SongCache::set_clock(Clock clock)
{
    // `fresh` and `store` call the clock with this mutex held, so it is replaced under the same
    // mutex.
    std::lock_guard hold(mutex_);
    now_ = std::move(clock);
}

}   // namespace sablo::commands
