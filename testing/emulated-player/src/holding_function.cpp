/*
 * Wraps another USB function and leaves one bulk read unanswered once a set number of block-sized
 * writes has passed. The caller arms it with hold_after_blocks and waits in await_held for that
 * read; other transfers go on to the wrapped function. Counter, flag and callback are shared under
 * one mutex.
 */
#include "sablo/emu/holding_function.hpp"

#include <algorithm>

#include "sablo/core/protocol/packets.hpp"

namespace sablo::emu {

HoldingFunction::HoldingFunction(std::shared_ptr<UsbFunction> inner) : inner_(std::move(inner)) {}

void HoldingFunction::hold_after_blocks(int blocks, std::function<void()> held)
{
    std::lock_guard hold(mutex_);
    blocks_left_ = std::max(blocks, 1);
    held_ = false;
    on_held_ = std::move(held);
}

bool HoldingFunction::await_held(std::chrono::milliseconds limit)
{
    std::unique_lock hold(mutex_);
    return held_changed_.wait_for(hold, limit, [&] { return held_; });
}

Answer HoldingFunction::control(SetupPacket const& setup, std::span<std::uint8_t const> data_out)
{
    return inner_->control(setup, data_out);
}

Answer HoldingFunction::bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data)
{
    if (data.size() == core::kBlockSize) {
        std::lock_guard hold(mutex_);
        if (blocks_left_ > 0) --blocks_left_;
    }
    return inner_->bulk_out(endpoint, data);
}

Answer HoldingFunction::bulk_in(std::uint8_t endpoint, std::size_t length)
{
    {
        std::lock_guard hold(mutex_);
        if (blocks_left_ == 0) {
            // Armed with 2, two block-sized writes bring the counter to 0 and the next read, on
            // whichever endpoint, is held; -1 then lets later reads through.
            blocks_left_ = -1;
            held_ = true;
            held_changed_.notify_all();
            // Runs with the mutex still locked, so the callback must not wait on a thread that
            // needs it.
            if (on_held_) on_held_();
            return std::nullopt;
        }
    }
    return inner_->bulk_in(endpoint, length);
}

void HoldingFunction::unplugged()
{
    inner_->unplugged();
}

int HoldingFunction::claim_interface(unsigned int number)
{
    return inner_->claim_interface(number);
}

}   // namespace sablo::emu
