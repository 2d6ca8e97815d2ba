#include <fmt/format.h>

#include "sablo/core/error.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::sim {
namespace {

// Completes every call at once; the messages take the shapes of the libusb transport's so that
// tests read the same texts users would.
class SimTransport final : public core::Transport {
public:
    SimTransport(Player& player, std::shared_ptr<Player> owner) : player_(player), owner_(std::move(owner)) {}

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override
    {
        try {
            player_.on_control_out(setup, data);
        } catch (TransportFault const& fault) {
            throw core::SabloError::usb(
                fmt::format("control_out(req=0x{:02x}): {}", setup.request, fault.what()));
        }
        co_return;
    }

    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override
    {
        try {
            co_return player_.on_control_in(setup);
        } catch (TransportFault const& fault) {
            throw core::SabloError::usb(
                fmt::format("control_in(req=0x{:02x}): {}", setup.request, fault.what()));
        }
    }

    asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override
    {
        try {
            player_.on_bulk_out(endpoint, data);
        } catch (TransportFault const& fault) {
            throw core::SabloError::usb(fmt::format("bulk_out: {}", fault.what()));
        }
        co_return;
    }

    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) override
    {
        try {
            co_return player_.on_bulk_in(endpoint, length);
        } catch (TransportFault const& fault) {
            throw core::SabloError::usb(fmt::format("bulk_in: {}", fault.what()));
        }
    }

    asio::awaitable<void> reset() override
    {
        try {
            player_.on_reset();
        } catch (TransportFault const& fault) {
            throw core::SabloError::usb(fmt::format("reset (set_alt_setting): {}", fault.what()));
        }
        co_return;
    }

    // Only what the player has queued: a read of an empty queue would never end on a real one.
    asio::awaitable<std::size_t> drain_in() override
    {
        std::size_t dropped = 0;
        try {
            while (player_.pending_in() > 0)
                dropped += player_.on_bulk_in(core::kBulkIn, core::kBlockSize).size();
        } catch (TransportFault const&) {
            // an injected fault ends the drain as a failed read would
        }
        co_return dropped;
    }

private:
    Player& player_;
    std::shared_ptr<Player> owner_;   // keeps a shared player alive; empty when borrowed
};

}   // namespace

std::unique_ptr<core::Transport> make_transport(Player& player)
{
    return std::make_unique<SimTransport>(player, nullptr);
}

std::unique_ptr<core::Transport> make_transport(std::shared_ptr<Player> player)
{
    auto& borrowed = *player;
    return std::make_unique<SimTransport>(borrowed, std::move(player));
}

}   // namespace sablo::sim
