#pragma once
#include <cstdint>
#include <memory>

#include "sablo/core/error.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::test {

// The simulated player's link, pulled out as the host sends the control request `request` for the
// time after `sends`: that call and every one after it fail as a pulled-out player's do, and are
// counted in `calls_after`, which outlives the link (the device slot lets go of a lost player).
// With `reaching` given, that request and the calls after it up to that many in all still reach
// the player, which acts on them; the link breaks at the next call, so the host never hears back.
// With kAtTheCommit, every call reaches the player up to the request that commits the write,
// which the player acts on too; the link breaks before the host hears its answer.
class LeavingPlayer : public core::Transport {
public:
    static constexpr std::size_t kAtTheCommit = static_cast<std::size_t>(-1);

    LeavingPlayer(std::shared_ptr<sim::Player> player, std::uint8_t request, std::size_t sends,
                  std::size_t& calls_after, std::size_t reaching = 0)
        : inner_(sim::make_transport(std::move(player))),
          request_(request),
          sends_left_(sends),
          reaching_(reaching),
          calls_after_(calls_after)
    {}

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override
    {
        count(setup);
        gone_yet();
        co_await inner_->control_out(setup, data);
        answer_lost(setup);
    }
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override
    {
        count(setup);
        gone_yet();
        auto answer = co_await inner_->control_in(setup);
        answer_lost(setup);
        co_return answer;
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
        if (leaving_ || setup.request != request_) return;
        if (sends_left_ > 0) {
            --sends_left_;
            return;
        }
        leaving_ = true;
        if (reaching_ == 0) gone_ = true;
    }
    void gone_yet()
    {
        if (leaving_ && !gone_ && reaching_ != kAtTheCommit) {
            if (reaching_ == 0)
                gone_ = true;
            else
                --reaching_;
        }
        if (!gone_) return;
        ++calls_after_;
        throw core::SabloError::usb("control_in: LIBUSB_ERROR_NO_DEVICE");
    }
    void answer_lost(core::ControlSetup const& setup)
    {
        if (!leaving_ || gone_ || reaching_ != kAtTheCommit || setup.request != core::kCmd60) return;
        gone_ = true;
        throw core::SabloError::usb("control_in: LIBUSB_ERROR_NO_DEVICE");
    }

    std::unique_ptr<core::Transport> inner_;
    std::uint8_t request_;
    std::size_t sends_left_;
    std::size_t reaching_;
    std::size_t& calls_after_;
    bool leaving_ = false;
    bool gone_ = false;
};

}   // namespace sablo::test
