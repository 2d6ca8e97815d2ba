/*
 * Keeps the last song list of each memory unit for under ten seconds, in one optional slot per
 * unit, with one mutex over the slots and the clock. A unit number past the slots is not cached:
 * fresh answers nothing, while store and invalidate do nothing.
 */
#include "sablo/commands/song_cache.hpp"

namespace sablo::commands {

SongCache::SongCache() : now_([] { return std::chrono::steady_clock::now(); }) {}

std::optional<std::vector<SongInfo>> SongCache::fresh(core::MemUnit mem_unit) const
{
    if (mem_unit >= slots_.size()) return std::nullopt;
    std::lock_guard hold(mutex_);
    auto const& slot = slots_[mem_unit];
    if (!slot) return std::nullopt;
    // The age is cut to whole seconds before the comparison: a list stored at 0 s is still served
    // at 9.9 s and refused from 10 s on. A stale list stays in its slot until it is replaced or
    // reset.
    auto const now = now_();
    // a clock that reads earlier than the store counts as fresh
    if (now >= slot->stored &&
        std::chrono::duration_cast<std::chrono::seconds>(now - slot->stored).count() > 9)
        return std::nullopt;
    return slot->songs;
}

void SongCache::store(core::MemUnit mem_unit, std::vector<SongInfo> songs)
{
    if (mem_unit >= slots_.size()) return;
    std::lock_guard hold(mutex_);
    slots_[mem_unit] = Cached{std::move(songs), now_()};
}

void SongCache::invalidate(core::MemUnit mem_unit)
{
    if (mem_unit >= slots_.size()) return;
    std::lock_guard hold(mutex_);
    slots_[mem_unit].reset();
}

void SongCache::clear()
{
    std::lock_guard hold(mutex_);
    for (auto& slot : slots_)
        slot.reset();
}

void SongCache::set_clock(Clock clock)
{
    std::lock_guard hold(mutex_);
    now_ = std::move(clock);
}

}   // namespace sablo::commands
