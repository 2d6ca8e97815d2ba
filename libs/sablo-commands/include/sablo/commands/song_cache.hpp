#pragma once
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "sablo/commands/song_info.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {

// The last song list of memory units 0 and 1, reused by list_songs while younger than 10 seconds.
// Units above 1 have no slot: nothing is stored or found for them. Its lock is a plain mutex held
// only for a copy, a store or a clear, never across device traffic, so plain threads (the sync
// run) can use it too.
class SongCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    SongCache();

    std::optional<std::vector<SongInfo>> fresh(core::MemUnit mem_unit) const;
    void store(core::MemUnit mem_unit, std::vector<SongInfo> songs);
    void invalidate(core::MemUnit mem_unit);
    void clear();

    // Tests move time by hand.
    void set_clock(Clock clock);

private:
    struct Cached {
        std::vector<SongInfo> songs;
        std::chrono::steady_clock::time_point stored;
    };

    mutable std::mutex mutex_;
    std::array<std::optional<Cached>, 2> slots_;
    Clock now_;
};

}   // namespace sablo::commands
