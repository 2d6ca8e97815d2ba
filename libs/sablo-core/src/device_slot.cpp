/*
 * Keeps the current Transport behind an asynchronous mutex and reaches it through a Lock.
 * Replacing or dropping the transport advances `opening`, while `player` advances only when a
 * transport with another serial arrives, so a reopened player can be told from a different one.
 */
#include "sablo/core/device_slot.hpp"

#include "sablo/core/error.hpp"

namespace sablo::core {

Transport& DeviceSlot::Lock::transport() const
{
    if (!slot_->transport_) throw SabloError::other(kNotConnected);
    return *slot_->transport_;
}

std::unique_ptr<Transport> DeviceSlot::Lock::replace(std::unique_ptr<Transport> next)
{
    if (next) {
        next->set_record_hooks(slot_->record_hooks_);
        // told under the slot's hold, as every change of the player is
        next->set_entries_left_hook(
            [slot = slot_](Transport::EntriesLeft const& left) { slot->entries_left_.push_back(left); });
        // Entries left on one player mean nothing on another, so a new serial clears them; the
        // same player reopened keeps them.
        if (next->serial() != slot_->serial_) {
            ++slot_->player_id_.player;
            slot_->serial_ = next->serial();
            slot_->entries_left_.clear();
        }
    }
    ++slot_->player_id_.opening;
    return std::exchange(slot_->transport_, std::move(next));
}

void DeviceSlot::Lock::drop_lost() noexcept
{
    // A moved-from Lock no longer owns the mutex and must not touch the slot.
    if (guard_.owns_lock() && slot_->transport_ && slot_->transport_->lost()) {
        slot_->transport_.reset();
        ++slot_->player_id_.opening;
    }
}

asio::awaitable<DeviceSlot::Lock> DeviceSlot::lock()
{
    if (lock_hook_) {
        auto let_in = lock_hook_();
        co_await std::move(let_in);
    }
    auto guard = co_await mutex_.lock();
    co_return Lock{*this, std::move(guard)};
}

std::optional<DeviceSlot::Lock> DeviceSlot::try_lock()
{
    auto guard = mutex_.try_lock();
    if (!guard) return std::nullopt;
    return Lock{*this, std::move(*guard)};
}

}   // namespace sablo::core
