#pragma once
#include <functional>

#include "sablo/core/transport.hpp"

namespace sablo::commands {

// The player's link as it is, telling `on_delete` each time a file's delete is asked for: a batch
// delete that hands all its songs to one call can still say how far it has got.
class DeleteWatch : public core::Transport {
public:
    DeleteWatch(core::Transport& inner, std::function<void()> on_delete)
        : inner_(inner), on_delete_(std::move(on_delete))
    {}

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override;
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override;
    asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override;
    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) override;
    asio::awaitable<void> reset() override;
    asio::awaitable<std::size_t> drain_in() override;
    asio::awaitable<bool> present() override;
    bool lost() const noexcept override;

private:
    void notice(core::ControlSetup setup) const;

    core::Transport& inner_;
    std::function<void()> on_delete_;
};

}   // namespace sablo::commands
