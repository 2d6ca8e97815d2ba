// What a title batch costs on a card that keeps a record's old title on a rewrite, so each song
// it changes is stored again as a new copy and its old copy freed: the transfers, bytes and time
// of a strip over the card's 60 songs on the simulated player, printed as figures. Three playlists
// name them: one of the card naming all 60, one of the card naming every third, one of the
// internal memory naming the first 20; the internal memory holds 40 songs besides.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/sim/seed_files.hpp"
#include "sablo/test/run.hpp"

namespace {

using namespace sablo;

constexpr std::uint32_t kCardSongs = 60;
constexpr std::uint32_t kInternalSongs = 40;
constexpr std::size_t kSongSize = std::size_t{256} * 1024;

// The simulated player's link, counting what crosses it: the player's own trace keeps only its
// latest calls.
class CountingLink final : public core::Transport {
public:
    explicit CountingLink(sim::Player& player) : inner_(sim::make_transport(player)) {}

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override
    {
        ++controls;
        bytes += data.size();
        co_await inner_->control_out(setup, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override
    {
        ++controls;
        auto answer = co_await inner_->control_in(setup);
        bytes += answer.size();
        co_return answer;
    }
    asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override
    {
        ++bulks;
        bytes += data.size();
        co_await inner_->bulk_out(endpoint, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) override
    {
        ++bulks;
        auto answer = co_await inner_->bulk_in(endpoint, length);
        bytes += answer.size();
        co_return answer;
    }
    asio::awaitable<void> reset() override { co_await inner_->reset(); }

    std::size_t controls = 0;
    std::size_t bulks = 0;
    std::size_t bytes = 0;

private:
    std::unique_ptr<core::Transport> inner_;
};

std::string card_title(std::uint32_t n)
{
    return fmt::format("c{} [MV]", n);
}

std::vector<core::PlaylistEntry> naming_card_songs(std::uint32_t step, std::uint32_t last, core::MemUnit unit)
{
    std::vector<core::PlaylistEntry> entries;
    for (std::uint32_t n = 1; n <= last; n += step)
        entries.push_back(*core::entry_naming({n, core::kSdCard}, unit));
    return entries;
}

void seed(sim::Player& player)
{
    sim::Modes modes;
    modes.overwrite_ignores_title[core::kSdCard] = true;
    player.set_modes(modes);
    for (std::uint32_t n = 1; n <= kInternalSongs; ++n)
        player.seed(0, sim::song(static_cast<std::uint16_t>(n), n, fmt::format("i{}", n), kSongSize));
    player.seed(0, sim::playlist(kInternalSongs + 1, kInternalSongs + 1, "Internal mix",
                                 naming_card_songs(1, 20, core::kInternalMemory)));
    for (std::uint32_t n = 1; n <= kCardSongs; ++n)
        player.seed(1, sim::song(static_cast<std::uint16_t>(n), n, card_title(n), kSongSize));
    player.seed(1, sim::playlist(kCardSongs + 1, kCardSongs + 1, "Card all",
                                 naming_card_songs(1, kCardSongs, core::kSdCard)));
    player.seed(1, sim::playlist(kCardSongs + 2, kCardSongs + 2, "Card thirds",
                                 naming_card_songs(3, kCardSongs, core::kSdCard)));
}

}   // namespace

int main()
{
    for (auto const* name :
         {"sablo_core::api::rename", "sablo_core::api::playlist", "sablo_core::api::device"})
        core::logger(name)->set_level(spdlog::level::off);
    sim::Player player(sim::kDefaultTotal, sim::kDefaultTotal);
    seed(player);
    CountingLink link(player);
    std::vector<core::SongEntry> entries;
    for (std::uint32_t n = 1; n <= kCardSongs; ++n)
        entries.push_back({n, core::kSdCard, card_title(n), true});
    auto const start = std::chrono::steady_clock::now();
    auto const outcomes = test::run(core::batch_strip_noise(link, std::move(entries), {}));
    auto const took = std::chrono::steady_clock::now() - start;
    std::size_t changed = 0;
    for (auto const& outcome : outcomes)
        if (outcome.success && outcome.error.empty()) ++changed;
    std::cout << fmt::format(
        "simulated: a strip of {} songs on a keep-titles card ({} changed): {} transfers ({} control "
        "requests), {} bytes, {:.0f} ms\n",
        kCardSongs, changed, link.controls + link.bulks, link.controls, link.bytes,
        std::chrono::duration<double, std::milli>(took).count());
}
