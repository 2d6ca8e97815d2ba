#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {

// Views of the units kept outside the commands (the share's cached listings and its memory of the
// names they gave): a change a command makes drops the listings, as it empties the song cache; a
// song stored again as a copy under a new number is told to them, so what named the song names the
// copy; and every record a delete frees is told, so nothing that named it reaches a song stored
// later under its number. Thread-safe; the hooks run outside its lock.
class OtherViews {
public:
    using Replaced = std::function<void(core::MemUnit, std::uint32_t old_file_no, std::uint32_t new_file_no)>;

    void set(std::function<void()> drop)
    {
        std::lock_guard hold(mutex_);
        drop_ = std::move(drop);
    }
    using Freed = std::function<void(core::MemUnit, std::uint32_t file_no)>;

    void set_replaced(Replaced replaced)
    {
        std::lock_guard hold(mutex_);
        replaced_ = std::move(replaced);
    }
    void set_freed(Freed freed)
    {
        std::lock_guard hold(mutex_);
        freed_ = std::move(freed);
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
        Freed freed;
        {
            std::lock_guard hold(mutex_);
            freed = freed_;
        }
        if (freed) freed(mem_unit, file_no);
    }

private:
    mutable std::mutex mutex_;
    std::function<void()> drop_;
    Replaced replaced_;
    Freed freed_;
};

}   // namespace sablo::commands
