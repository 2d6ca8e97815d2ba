/*
 * Adapts the simulated player to the USB function interface: each transfer is handed to the player
 * and its outcome becomes a completion. A TransportFault turns into an error completion, while
 * other exceptions pass through to the caller. The class is local to this file, so callers get one
 * through the factory at the end and share ownership of the player with it.
 */
#include "sablo/emu/player_function.hpp"

namespace sablo::emu {
namespace {

class PlayerFunction final : public UsbFunction {
public:
    explicit PlayerFunction(std::shared_ptr<sim::Player> player) : player_(std::move(player)) {}

    Answer control(SetupPacket const& setup, std::span<std::uint8_t const> data_out) override
    {
        core::ControlSetup const request{setup.request, setup.value, setup.index, setup.length};
        try {
            if (!setup.is_in()) {
                player_->on_control_out(request, data_out);
                return Completion::ok();
            }
            auto reply = player_->on_control_in(request);
            // The host must not get more than it asked for: with a length of 8, a 16-byte reply is
            // cut to its first 8 bytes, and a shorter reply goes back as it is.
            if (reply.size() > setup.length) reply.resize(setup.length);
            return Completion::ok(std::move(reply));
        } catch (sim::TransportFault const&) {
            return Completion::error();
        }
    }

    Answer bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override
    {
        try {
            player_->on_bulk_out(endpoint, data);
            return Completion::ok();
        } catch (sim::TransportFault const&) {
            return Completion::error();
        }
    }

    Answer bulk_in(std::uint8_t endpoint, std::size_t length) override
    {
        try {
            // with nothing queued the read waits, as on a real player, until the host gives up
            auto answer = player_->on_bulk_in_or_wait(endpoint, length);
            // An empty optional is no failure: it leaves the read open, where an error completion
            // would end it.
            if (!answer) return std::nullopt;
            return Completion::ok(std::move(*answer));
        } catch (sim::TransportFault const&) {
            return Completion::error();
        }
    }

    void unplugged() override { player_->on_unplug(); }

private:
    std::shared_ptr<sim::Player> player_;
};

}   // namespace

std::shared_ptr<UsbFunction> player_function(std::shared_ptr<sim::Player> player)
{
    return std::make_shared<PlayerFunction>(std::move(player));
}

}   // namespace sablo::emu
