/*
 * Keeps a list of plugged devices and hands out transports to the simulated players behind them.
 * Listing shows every device, while opening picks the first match in plug order and fails if that
 * one has no player. One mutex guards the list and the count of opens.
 */
#include "sablo/sim/simulated_usb_host.hpp"

#include <algorithm>

#include "sablo/core/error.hpp"

namespace sablo::sim {

void SimulatedUsbHost::plug(usb::ListedUsbDevice device, std::shared_ptr<Player> player)
{
    std::lock_guard hold(mutex_);
    devices_.push_back({std::move(device), std::move(player)});
}

void SimulatedUsbHost::unplug_all()
{
    // Transports already open go on working, since each shares ownership of its player.
    std::lock_guard hold(mutex_);
    devices_.clear();
}

std::size_t SimulatedUsbHost::opened() const
{
    std::lock_guard hold(mutex_);
    return opened_;
}

asio::awaitable<std::vector<usb::ListedUsbDevice>> SimulatedUsbHost::enumerate_usb_devices()
{
    // No coroutine here suspends while holding the lock, so it is released on the thread that took
    // it.
    std::lock_guard hold(mutex_);
    std::vector<usb::ListedUsbDevice> listed;
    for (auto const& plugged : devices_)
        listed.push_back(plugged.device);
    co_return listed;
}

std::unique_ptr<core::Transport> SimulatedUsbHost::open(Plugged const& plugged)
{
    // The caller must hold mutex_, which is not recursive and so cannot be taken again here.
    // Throwing before the increment keeps refused opens out of the count.
    if (!plugged.player) throw core::SabloError::usb("open device: Access denied (insufficient permissions)");
    ++opened_;
    auto transport = make_transport(plugged.player);
    transport->set_serial(plugged.device.serial);
    return transport;
}

asio::awaitable<std::unique_ptr<core::Transport>> SimulatedUsbHost::open_rio_device()
{
    std::lock_guard hold(mutex_);
    for (auto const& plugged : devices_) {
        auto const& ids = usb::kRioProductIds;
        if (plugged.device.vendor_id == usb::kRioVendorId &&
            std::find(ids.begin(), ids.end(), plugged.device.product_id) != ids.end())
            co_return open(plugged);
    }
    throw core::SabloError::no_rio_device(usb::kRioVendorId, usb::kRioProductIds);
}

asio::awaitable<std::unique_ptr<core::Transport>> SimulatedUsbHost::open_usb_device(std::uint16_t vendor_id,
                                                                                    std::uint16_t product_id)
{
    std::lock_guard hold(mutex_);
    for (auto const& plugged : devices_)
        if (plugged.device.vendor_id == vendor_id && plugged.device.product_id == product_id)
            co_return open(plugged);
    throw core::SabloError::no_usb_device(vendor_id, product_id);
}

usb::ListedUsbDevice rio_listing(std::uint16_t product_id)
{
    // The serial is the same for every listing; open passes it on to the transport.
    return {"Rio S-Series", "Diamond Multimedia", "0001", usb::kRioVendorId, product_id};
}

}   // namespace sablo::sim
