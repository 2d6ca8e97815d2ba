#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "sablo/sim/player.hpp"
#include "sablo/usb/usb_host.hpp"

namespace sablo::sim {

// A USB bus of simulated players for tests and sablo-cmd --sim: the connection commands list and
// open these devices instead of the real bus. A device without a player cannot be opened.
class SimulatedUsbHost final : public usb::UsbHost {
public:
    void plug(usb::ListedUsbDevice device, std::shared_ptr<Player> player);
    void unplug_all();
    // Opens that succeeded so far.
    std::size_t opened() const;

    asio::awaitable<std::vector<usb::ListedUsbDevice>> enumerate_usb_devices() override;
    asio::awaitable<std::unique_ptr<core::Transport>> open_rio_device() override;
    asio::awaitable<std::unique_ptr<core::Transport>> open_usb_device(std::uint16_t vendor_id,
                                                                      std::uint16_t product_id) override;

private:
    struct Plugged {
        usb::ListedUsbDevice device;
        std::shared_ptr<Player> player;
    };
    std::unique_ptr<core::Transport> open(Plugged const& plugged);

    mutable std::mutex mutex_;
    std::vector<Plugged> devices_;
    std::size_t opened_ = 0;
};

// A Rio S-Series player as the simulated bus lists it.
usb::ListedUsbDevice rio_listing(std::uint16_t product_id = 0x5006);

}   // namespace sablo::sim
