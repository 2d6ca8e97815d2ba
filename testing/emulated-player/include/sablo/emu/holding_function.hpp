#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "sablo/emu/usb_function.hpp"

namespace sablo::emu {

// A player that stops answering in mid-upload, as one busy with its memory may: once a set number
// of upload blocks have reached it, the host's next read is left unanswered, with the block's
// acknowledgement already queued, until the player is pulled out. It holds once; everything else
// goes to the function it wraps.
class HoldingFunction final : public UsbFunction {
public:
    explicit HoldingFunction(std::shared_ptr<UsbFunction> inner);

    // Holds after the next `blocks` upload blocks (at least one); `held` is called, on the bus's
    // thread, as the hold begins.
    void hold_after_blocks(int blocks, std::function<void()> held = {});
    // Whether the hold began within `limit`.
    bool await_held(std::chrono::milliseconds limit);

    Answer control(SetupPacket const& setup, std::span<std::uint8_t const> data_out) override;
    Answer bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override;
    Answer bulk_in(std::uint8_t endpoint, std::size_t length) override;
    void unplugged() override;
    int claim_interface(unsigned int number) override;

private:
    std::shared_ptr<UsbFunction> inner_;
    std::mutex mutex_;
    std::condition_variable held_changed_;
    int blocks_left_ = -1;   // -1: no hold to come
    bool held_ = false;
    std::function<void()> on_held_;
};

}   // namespace sablo::emu
