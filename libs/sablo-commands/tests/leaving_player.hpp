#pragma once
#include <cstddef>
#include <memory>
#include <string_view>

#include "sablo/core/error.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/sim/simulated_usb_host.hpp"

namespace sablo::test {

// The simulated player's link, which leaves the bus after `count` calls, or after the player has
// confirmed `count` deletes: every call after that fails as a pulled-out player's does, and is
// counted in `calls_after`, which outlives it (the device slot lets go of a lost player).
class LeavingPlayer : public core::Transport {
public:
    enum class After { Calls, Deletes };

    LeavingPlayer(std::shared_ptr<sim::Player> player, After after, std::size_t count,
                  std::size_t& calls_after)
        : inner_(sim::make_transport(std::move(player))),
          after_(after),
          left_(count),
          calls_after_(calls_after)
    {}

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override
    {
        gone_yet();
        co_await inner_->control_out(setup, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override
    {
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
        auto packet = co_await inner_->bulk_in(endpoint, length);
        if (after_ == After::Deletes && packet.size() >= 8 &&
            std::string_view(reinterpret_cast<char const*>(packet.data()), 8) == core::magic::kDeleteDone)
            --left_;
        co_return packet;
    }
    asio::awaitable<void> reset() override { co_await inner_->reset(); }
    bool lost() const noexcept override { return left_ == 0; }

private:
    void gone_yet()
    {
        if (left_ > 0) {
            if (after_ == After::Calls) --left_;
            return;
        }
        ++calls_after_;
        throw core::SabloError::usb("bulk_in: No such device (it may have been disconnected)");
    }

    std::unique_ptr<core::Transport> inner_;
    After after_;
    std::size_t left_;
    std::size_t& calls_after_;
};

}   // namespace sablo::test
