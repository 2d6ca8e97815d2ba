#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sablo/core/device_slot.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/sim/seed_files.hpp"
#include "sablo/test/run.hpp"
#include "sablo/webdav/dav_node.hpp"
#include "sablo/webdav/handle_request.hpp"

namespace sablo::test {

inline core::PlaylistEntry internal_entry(std::uint32_t file_no)
{
    return {file_no + core::kRioNumInternalOffset, {}};
}

inline core::PlaylistEntry sd_entry(std::uint32_t file_no)
{
    return {file_no, {0, 0, 1}};
}

inline asio::awaitable<void> take_slot(core::DeviceSlot& slot, std::optional<core::DeviceSlot::Lock>& out)
{
    out.emplace(co_await slot.lock());
}

// Holds the device slot, as a device command would, until the lock is dropped.
inline core::DeviceSlot::Lock hold(core::DeviceSlot& slot)
{
    std::optional<core::DeviceSlot::Lock> out;
    asio::io_context context;
    asio::co_spawn(context, take_slot(slot, out), asio::detached);
    context.run();
    return std::move(*out);
}

// The share's handlers over a simulated player in process: no socket, no waits.
struct Share {
    std::shared_ptr<sim::Player> player =
        std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    std::shared_ptr<core::DeviceSlot> device = std::make_shared<core::DeviceSlot>();
    std::shared_ptr<webdav::ListingCache> cache = std::make_shared<webdav::ListingCache>();
    core::ScopedPauseHook no_waits{[](std::chrono::milliseconds) {}};
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

    Share()
    {
        cache->set_clock([this] { return now; });
        tell_changes();
    }

    // The share told of every record freed or rewritten in place, as the application wires it.
    void tell_changes() { tell_changes_to(cache); }
    void tell_changes_to(std::shared_ptr<webdav::ListingCache> const& listings)
    {
        device->set_record_hooks(
            {[listings](core::MemUnit mem_unit, std::uint32_t file_no) {
                 listings->record_freed(mem_unit, file_no);
             },
             [listings](core::MemUnit mem_unit, std::uint32_t file_no, core::Transport::Rewritten stored) {
                 listings->record_rewritten(mem_unit, file_no, stored.size, stored.mod_date);
             }});
    }

    // unit 0: a.mp3 (1), R&B.mp3 (2), playlist 旅行 (3) holding a.mp3; unit 1: b.mp3 (5)
    void seed_library()
    {
        player->seed(0, sim::song(1, 1, "a", 100));
        player->seed(0, sim::song(2, 2, "R&B", 40));
        player->seed(0, sim::playlist(3, 3, "旅行", {internal_entry(1)}));
        player->seed(1, sim::song(1, 5, "b", 60));
    }

    // `serial`: the serial number the player gives on the bus, none by default.
    void open(std::string serial = {})
    {
        auto transport = sim::make_transport(player);
        transport->set_serial(std::move(serial));
        auto lock = hold(*device);
        lock.replace(std::move(transport));
    }

    void close()
    {
        auto lock = hold(*device);
        lock.replace(nullptr);
    }

    webdav::OwnedResponse request(std::string method, std::string url, std::string depth = "1",
                                  std::string body = {})
    {
        return run(webdav::handle_request(std::move(method), std::move(url), std::move(depth),
                                          std::move(body), device, cache));
    }

    // A request with the headers a client adds.
    webdav::OwnedResponse request_with(std::string method, std::string url, webdav::RequestHeaders headers,
                                       std::string body = {})
    {
        return run(webdav::handle_request(std::move(method), std::move(url), "1", std::move(body), device,
                                          cache, nullptr, {}, {}, std::move(headers)));
    }

    // The numbers the unit holds, in slot order, and the bytes stored under one.
    std::vector<std::uint32_t> numbers(core::MemUnit mem_unit) const
    {
        std::vector<std::uint32_t> out;
        for (auto const& file : player->files(mem_unit))
            out.push_back(file.file_no());
        return out;
    }
    std::string content_of(core::MemUnit mem_unit, std::uint32_t file_no) const
    {
        auto const file = player->find(mem_unit, file_no);
        return std::string(file->content.begin(), file->content.end());
    }

    // Every file of both units as the player holds it, to see that nothing changed.
    std::vector<std::vector<sim::StoredFile>> held() const { return {player->files(0), player->files(1)}; }

    bool touched_player() const { return !player->trace().empty(); }

    std::vector<std::string> names(core::MemUnit mem_unit) const
    {
        std::vector<std::string> out;
        for (auto const& file : player->files(mem_unit))
            out.push_back(core::parse_rio_file(file.record).name);
        return out;
    }
};

// The decoded hrefs of a multistatus body, in order.
inline std::vector<std::string> hrefs_of(std::string const& xml)
{
    static std::regex const href("<D:href>([^<]*)</D:href>");
    std::vector<std::string> out;
    for (std::sregex_iterator it(xml.begin(), xml.end(), href), end; it != end; ++it)
        out.push_back(webdav::normalize_url((*it)[1].str()));
    return out;
}

}   // namespace sablo::test
