#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "sablo/core/async_mutex.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

inline constexpr std::string_view kNotConnected = "设备未连接";

// The open player, if any, behind the async mutex that serialises all traffic to it: device
// commands, the WebDAV server, the audio preview and the sync run all lock it for a whole
// operation. Lock order everywhere: this slot before any cache.
class DeviceSlot {
public:
    class Lock {
    public:
        Lock(Lock&&) noexcept = default;
        Lock& operator=(Lock&&) noexcept = default;
        ~Lock() { drop_lost(); }

        bool is_open() const noexcept { return slot_->transport_ != nullptr; }
        // Which player the slot holds: it changes whenever the player is replaced or lost, so
        // that what was read from one is never taken for another's.
        std::uint64_t player_id() const noexcept { return slot_->player_id_; }
        // The open player; throws the "设备未连接" error when none is open.
        Transport& transport() const;
        // Puts next into the slot (empty closes it) and hands back what was there.
        std::unique_ptr<Transport> replace(std::unique_ptr<Transport> next);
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
        Lock(DeviceSlot& slot, AsyncMutex::Guard guard) : slot_(&slot), guard_(std::move(guard)) {}
        DeviceSlot* slot_;
        AsyncMutex::Guard guard_;
    };

    DeviceSlot() = default;
    DeviceSlot(DeviceSlot const&) = delete;
    DeviceSlot& operator=(DeviceSlot const&) = delete;

    asio::awaitable<Lock> lock();
    std::optional<Lock> try_lock();

    // Awaited by every lock() before it waits for the player: each point where the code has let
    // go of the player and takes it again, where a test lets other commands in. Set before use.
    using LockHook = std::function<asio::awaitable<void>()>;
    void set_lock_hook(LockHook hook) { lock_hook_ = std::move(hook); }
    // Given to each player put in the slot from now on: told of every record a delete frees.
    // Set before use.
    void set_record_freed(Transport::RecordFreed hook) { record_freed_ = std::move(hook); }

private:
    AsyncMutex mutex_;
    LockHook lock_hook_;
    Transport::RecordFreed record_freed_;
    std::unique_ptr<Transport> transport_;
    std::uint64_t player_id_ = 0;
};

}   // namespace sablo::core
