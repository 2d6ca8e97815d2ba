#pragma once
#include <functional>
#include <memory>
#include <utility>

#include "sablo/core/transport.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::test {

// The simulated player's link, calling `hook` with each control request before it goes out: a test
// acts there at a set point of a command's exchange with the player, and the command goes on.
class HookedLink final : public core::Transport {
public:
    using Hook = std::function<void(core::ControlSetup const&)>;

    HookedLink(std::shared_ptr<sim::Player> player, Hook hook)
        : inner_(sim::make_transport(std::move(player))), hook_(std::move(hook))
    {}

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override
    {
        hook_(setup);
        co_await inner_->control_out(setup, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override
    {
        hook_(setup);
        co_return co_await inner_->control_in(setup);
    }
    asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override
    {
        co_await inner_->bulk_out(endpoint, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) override
    {
        co_return co_await inner_->bulk_in(endpoint, length);
    }
    asio::awaitable<void> reset() override { co_await inner_->reset(); }

private:
    std::unique_ptr<core::Transport> inner_;
    Hook hook_;
};

}   // namespace sablo::test
