#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sablo/commands/song_info.hpp"
#include "sablo/core/async_mutex.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::commands {

// The open player, if any, behind the async mutex that serialises all traffic to it: device
// commands, the WebDAV server, the audio preview and the sync run all lock it for a whole
// operation. Lock order everywhere: this slot before the song cache.
class DeviceSlot {
public:
    class Lock {
    public:
        Lock(Lock&&) noexcept = default;
        Lock& operator=(Lock&&) noexcept = default;
        ~Lock() { drop_lost(); }

        bool is_open() const noexcept { return slot_->transport_ != nullptr; }
        // The open player; throws the "设备未连接" error when none is open.
        core::Transport& transport() const;
        // Puts next into the slot (empty closes it) and hands back what was there.
        std::unique_ptr<core::Transport> replace(std::unique_ptr<core::Transport> next);
        void release()
        {
            drop_lost();
            guard_.release();
        }

    private:
        // A player that left the bus during the operation leaves the slot with the lock, so the
        // next open starts clean.
        void drop_lost() noexcept;

        friend class DeviceSlot;
        Lock(DeviceSlot& slot, core::AsyncMutex::Guard guard) : slot_(&slot), guard_(std::move(guard)) {}
        DeviceSlot* slot_;
        core::AsyncMutex::Guard guard_;
    };

    DeviceSlot() = default;
    DeviceSlot(DeviceSlot const&) = delete;
    DeviceSlot& operator=(DeviceSlot const&) = delete;

    asio::awaitable<Lock> lock();
    std::optional<Lock> try_lock();

private:
    core::AsyncMutex mutex_;
    std::unique_ptr<core::Transport> transport_;
};

// The last song list of memory units 0 and 1, reused by list_songs while younger than 10 seconds.
// Units above 1 have no slot: nothing is stored or found for them. Its lock is a plain mutex held
// only for a copy, a store or a clear, never across device traffic, so plain threads (the sync
// run) can use it too.
class SongCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    SongCache();

    std::optional<std::vector<SongInfo>> fresh(std::uint8_t unit) const;
    void store(std::uint8_t unit, std::vector<SongInfo> songs);
    void invalidate(std::uint8_t unit);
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

// The device commands' shared state. Copies share the same slot and cache.
struct DeviceState {
    std::shared_ptr<DeviceSlot> device = std::make_shared<DeviceSlot>();
    std::shared_ptr<SongCache> song_cache = std::make_shared<SongCache>();

    void invalidate_song_cache(std::uint8_t unit) const { song_cache->invalidate(unit); }
    void clear_song_cache() const { song_cache->clear(); }
};

}   // namespace sablo::commands
