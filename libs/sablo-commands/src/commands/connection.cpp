#include <fmt/format.h>

#include "commands/command_log.hpp"
#include "commands/commands.hpp"
#include "sablo/commands/song_info.hpp"
#include "sablo/core/api/end_stale_transfer.hpp"
#include "sablo/core/api/entries_left.hpp"
#include "sablo/core/api/handshake.hpp"
#include "sablo/core/error.hpp"
#include "sablo/usb/usb_host.hpp"

namespace sablo::commands {
namespace {

// Puts `next` (or nothing) in the slot and closes what was there. The song lists kept were read
// from that player, so they go with it.
void replace_player(Context& ctx, core::DeviceSlot::Lock& device, std::unique_ptr<core::Transport> next)
{
    device.replace(std::move(next)).reset();
    ctx.state.clear_song_cache();
}

// A delete cut off, here or in another program, left entries naming the numbers it freed: they go
// under the same hold as the open, before anything can store a song under such a number. The songs
// this program saw go are kept for the next open when they could not be dealt with. The units'
// songs as the check listed them are the page's lists.
asio::awaitable<void> drop_dangling_entries(Context& ctx, core::DeviceSlot::Lock& device)
{
    auto& left = device.entries_left();
    try {
        auto check = co_await core::drop_dangling_entries(device.transport(), left);
        left = std::move(check.left);
        for (auto const& [mem_unit, unit] : check.units.slots) {
            std::vector<core::RioFile> records;
            // slot 0 is none of the unit's files, as a listing reads them
            for (std::size_t slot = 1; slot < unit.slots.size(); ++slot)
                if (unit.slots[slot]) records.push_back(*unit.slots[slot]);
            ctx.state.song_cache->store(mem_unit, records_of_type(records, core::kTypeMpg3, mem_unit));
        }
    } catch (core::SabloError const& e) {
        command_log().warn("open: playlists not checked for entries naming freed numbers: {}", e.what());
    }
}

// The new player goes into the slot only after it was opened and greeted, so a failed open leaves
// the previous one in place and usable.
asio::awaitable<ordered_json> connect(Context& ctx, std::unique_ptr<core::Transport> transport,
                                      std::string model)
{
    // A program that ended in mid-transfer leaves the player inside it, with packets queued that
    // the handshake would read as its own, so every later reply would be one late.
    co_await core::end_stale_transfer(*transport);
    // a failure drops the new transport, which closes the device again
    co_await core::init_device(*transport);
    {
        auto device = co_await ctx.state.device->lock();
        // the old player is closed under the lock, so nothing can still be using it
        replace_player(ctx, device, std::move(transport));
        co_await drop_dangling_entries(ctx, device);
    }
    ordered_json answer;
    answer["connected"] = true;
    answer["model"] = std::move(model);
    co_return answer;
}

}   // namespace

usb::UsbHost& Context::usb() const
{
    return usb_host ? *usb_host : usb::default_usb_host();
}

asio::awaitable<ordered_json> open_device(Context& ctx, Args const&)
{
    auto transport = co_await ctx.usb().open_rio_device();
    co_return co_await connect(ctx, std::move(transport), "Rio S-Series");
}

asio::awaitable<ordered_json> open_device_force(Context& ctx, Args const& args)
{
    auto const vid = args.required<std::uint16_t>("vid");
    auto const pid = args.required<std::uint16_t>("pid");

    auto transport = co_await ctx.usb().open_usb_device(vid, pid);
    co_return co_await connect(ctx, std::move(transport), fmt::format("USB 0x{:04x}:0x{:04x}", vid, pid));
}

asio::awaitable<ordered_json> close_device(Context& ctx, Args const&)
{
    {
        auto device = co_await ctx.state.device->lock();
        replace_player(ctx, device, nullptr);
    }
    co_return nullptr;
}

asio::awaitable<ordered_json> is_connected(Context& ctx, Args const&)
{
    auto device = co_await ctx.state.device->lock();
    if (device.is_open()) {
        bool const present = co_await device.transport().present();
        if (!present) replace_player(ctx, device, nullptr);
    }
    co_return device.is_open();
}

asio::awaitable<ordered_json> list_usb_devices(Context& ctx, Args const&)
{
    auto const devices = co_await ctx.usb().enumerate_usb_devices();
    auto answer = ordered_json::array();
    for (auto const& device : devices) {
        ordered_json info;
        info["vid"] = fmt::format("0x{:04x}", device.vendor_id);
        info["pid"] = fmt::format("0x{:04x}", device.product_id);
        info["vid_num"] = device.vendor_id;
        info["pid_num"] = device.product_id;
        info["name"] = device.product;
        info["manufacturer"] = device.manufacturer;
        info["is_diamond"] = device.vendor_id == usb::kRioVendorId;
        answer.push_back(std::move(info));
    }
    co_return answer;
}

}   // namespace sablo::commands
