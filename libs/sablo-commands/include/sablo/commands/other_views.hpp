#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::commands {

// Views of the units kept outside the commands (the share's cached listings and its memory of the
// names they gave): a change a command makes drops the listings, as it empties the song cache; a
// song stored again as a copy under a new number is told to them, so what named the song names the
// copy; every record a delete frees is told, so nothing that named it reaches a song stored later
// under its number, and every record rewritten in place, so what named it still does. Thread-safe; the hooks
// run outside its lock.
class OtherViews {
public:
    using Replaced = std::function<void(core::MemUnit, std::uint32_t old_file_no, std::uint32_t new_file_no)>;

    void set(std::function<void()> drop)
    {
        std::lock_guard hold(mutex_);
        drop_ = std::move(drop);
    }

    // Told of each unit whose songs a command changed, besides the drop.
    void set_unit_changed(std::function<void(core::MemUnit)> changed)
    {
        std::lock_guard hold(mutex_);
        unit_changed_ = std::move(changed);
    }

    void set_replaced(Replaced replaced)
    {
        std::lock_guard hold(mutex_);
        replaced_ = std::move(replaced);
    }
    void set_record_hooks(core::Transport::RecordHooks hooks)
    {
        std::lock_guard hold(mutex_);
        record_hooks_ = std::move(hooks);
    }
    void drop() const
    {
        std::function<void()> drop;
        {
            std::lock_guard hold(mutex_);
            drop = drop_;
        }
        if (drop) drop();
    }
    void unit_changed(core::MemUnit mem_unit) const
    {
        std::function<void(core::MemUnit)> changed;
        {
            std::lock_guard hold(mutex_);
            changed = unit_changed_;
        }
        if (changed) changed(mem_unit);
        drop();
    }
    void song_replaced(core::MemUnit mem_unit, std::uint32_t old_file_no, std::uint32_t new_file_no) const
    {
        Replaced replaced;
        {
            std::lock_guard hold(mutex_);
            replaced = replaced_;
        }
        if (replaced) replaced(mem_unit, old_file_no, new_file_no);
    }
    void record_freed(core::MemUnit mem_unit, std::uint32_t file_no) const
    {
        if (auto const freed = hooks().freed) freed(mem_unit, file_no);
    }
    void record_rewritten(core::MemUnit mem_unit, std::uint32_t file_no,
                          core::Transport::Rewritten stored) const
    {
        if (auto const rewritten = hooks().rewritten) rewritten(mem_unit, file_no, stored);
    }

private:
    core::Transport::RecordHooks hooks() const
    {
        std::lock_guard hold(mutex_);
        return record_hooks_;
    }

    mutable std::mutex mutex_;
    std::function<void()> drop_;
    std::function<void(core::MemUnit)> unit_changed_;
    Replaced replaced_;
    core::Transport::RecordHooks record_hooks_;
};

}   // namespace sablo::commands
