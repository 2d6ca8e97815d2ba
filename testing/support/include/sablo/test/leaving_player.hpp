#pragma once
#include <cstdint>
#include <memory>

#include "sablo/core/error.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::test {

// The simulated player's link, pulled out as the host sends the control request `request` for the
// time after `sends`: that call and every one after it fail as a pulled-out player's do, and are
// counted in `calls_after`, which outlives the link (the device slot lets go of a lost player).
class LeavingPlayer : public core::Transport {
public:
    LeavingPlayer(std::shared_ptr<sim::Player> player, std::uint8_t request, std::size_t sends,
                  std::size_t& calls_after)
        : inner_(sim::make_transport(std::move(player))),
          request_(request),
          sends_left_(sends),
          calls_after_(calls_after)
    {}

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override
    {
        count(setup);
        gone_yet();
        co_await inner_->control_out(setup, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override
    {
        count(setup);
        gone_yet();
        co_return co_await inner_->control_in(setup);
    }
    asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override
    {
        gone_yet();
        co_await inner_->bulk_out(endpoint, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) override
    {
        gone_yet();
        co_return co_await inner_->bulk_in(endpoint, length);
    }
    asio::awaitable<void> reset() override { co_await inner_->reset(); }
    bool lost() const noexcept override { return gone_; }

private:
    void count(core::ControlSetup const& setup)
    {
        if (gone_ || setup.request != request_) return;
        if (sends_left_ == 0)
            gone_ = true;
        else
            --sends_left_;
    }
    void gone_yet()
    {
        if (!gone_) return;
        ++calls_after_;
        throw core::SabloError::usb("control_in: LIBUSB_ERROR_NO_DEVICE");
    }

    std::unique_ptr<core::Transport> inner_;
    std::uint8_t request_;
    std::size_t sends_left_;
    std::size_t& calls_after_;
    bool gone_ = false;
};

}   // namespace sablo::test
