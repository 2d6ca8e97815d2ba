#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/core/async_mutex.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

inline constexpr std::string_view kNotConnected = "设备未连接";
// An item of a batch whose requests were on the wire when the player left: the player may or may
// not have made its change.
inline constexpr std::string_view kOutcomeUnknown = "设备已断开，结果未知";

// Which player the slot holds and which opening of it. `player` moves only when a player that gives
// another serial number takes the slot, so a reconnect of the same player (closed and opened again,
// unplugged and plugged in, opened while open) keeps it; players that give none are told apart by
// what they hold. `opening` moves whenever the slot's player is replaced or lost.
struct PlayerId {
    std::uint64_t player = 0;
    std::uint64_t opening = 0;

    friend bool operator==(PlayerId const&, PlayerId const&) = default;
};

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
        PlayerId player_id() const noexcept { return slot_->player_id_; }
        // The open player; throws the "设备未连接" error when none is open.
        Transport& transport() const;
        // The songs deleted while entries naming them stayed (Transport::EntriesLeft), told by every
        // link of this player put in the slot; a player with another serial number starts afresh.
        std::vector<Transport::EntriesLeft>& entries_left() const noexcept { return slot_->entries_left_; }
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
    // Given to each player put in the slot from now on: told of every record a delete frees and
    // every record rewritten in place. Set before use.
    void set_record_hooks(Transport::RecordHooks hooks) { record_hooks_ = std::move(hooks); }

private:
    AsyncMutex mutex_;
    LockHook lock_hook_;
    Transport::RecordHooks record_hooks_;
    std::unique_ptr<Transport> transport_;
    PlayerId player_id_;
    // of the last player put in the slot, also once it left
    std::string serial_;
    std::vector<Transport::EntriesLeft> entries_left_;
};

}   // namespace sablo::core
