// Host CPU per megabyte of the transfers and of a full listing, both sides of the wire on this
// machine. USB 1.1 full speed moves about 1.2 MB/s of bulk payload at best; the bus_s_per_MB
// counter puts the CPU figure beside that.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>

#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/send_command.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/protocol/rio_mem.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/test/run.hpp"

namespace {

using namespace sablo;

constexpr std::size_t kSongBytes = 16u << 20;
constexpr double kMegabyte = 1e6;
constexpr double kBusBytesPerSecond = 1.2e6;

using test::run;

std::vector<std::uint8_t> const& song()
{
    static auto const bytes = [] {
        std::vector<std::uint8_t> b(kSongBytes);
        std::uint32_t x = 1;
        for (auto& v : b) {
            x = x * 1664525 + 1013904223;
            v = static_cast<std::uint8_t>(x >> 24);
        }
        return b;
    }();
    return bytes;
}

void report(benchmark::State& state, double bytes)
{
    auto const megabytes = bytes / kMegabyte;
    state.counters["MB"] = megabytes;
    // CPU seconds per MB: a rate over CPU time, inverted.
    state.counters["cpu_s_per_MB"] = benchmark::Counter(
        megabytes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bus_s_per_MB"] = kMegabyte / kBusBytesPerSecond;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void quiet()
{
    core::logger("sablo_core::api::device")->set_level(spdlog::level::off);
}

// The least a player could do: canned answers that satisfy every check, the least state that
// lets them answer as a player does. What a run over it costs is the host's share alone.
class CannedPlayer final : public core::Transport {
public:
    // `held` sits in slot 0, where the search by number finds it; without it the unit is empty.
    explicit CannedPlayer(std::optional<core::RioFile> const& held = {})
    {
        if (!held) return;
        held_ = core::serialize_rio_file(*held);
        auto listed = *held;
        listed.file_no = 7;
        listed_ = core::serialize_rio_file(listed);
    }

    asio::awaitable<void> control_out(core::ControlSetup, std::span<std::uint8_t const>) override
    {
        co_return;
    }
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override
    {
        if (setup.request == core::kOpRioWrite) ready_pending_ = writing_ = true;
        slot_ = setup.index;
        std::vector<std::uint8_t> reply(12, 0);
        reply[0] = core::kStatusOk;
        co_return reply;
    }
    asio::awaitable<void> bulk_out(std::uint8_t, std::span<std::uint8_t const> data) override
    {
        benchmark::DoNotOptimize(data.data());
        // A write's header is the last thing it sends: the player then stores the file in its
        // first free slot under a number of its own, as the host's lookup expects.
        if (writing_ && data.size() == core::kRioFileSize) {
            writing_ = false;
            stored_.assign(data.begin(), data.end());
            std::copy_n(kStoredNumber.begin(), kStoredNumber.size(), stored_.begin());
        }
        co_return;
    }
    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t, std::size_t length) override
    {
        if (length == core::kPacketSize) {
            auto const magic =
                std::exchange(ready_pending_, false) ? core::magic::kAccepted : core::magic::kData;
            std::vector<std::uint8_t> packet(core::kPacketSize, 0);
            std::copy(magic.begin(), magic.end(), packet.begin());
            co_return packet;
        }
        // A storage record that says nothing is used: the records a scan meets account for it.
        if (length == core::kRioMemSize) co_return std::vector<std::uint8_t>(core::kRioMemSize, 0);
        if (length == core::kRioFileSize) {
            // A listing (slots 1 on) sees a full unit; a search ends after 200 empty slots.
            if (slot_ == 0 && !held_.empty()) co_return held_;
            if (slot_ == 1 && !stored_.empty()) co_return stored_;
            if (listing) co_return listed_;
            co_return std::vector<std::uint8_t>(core::kRioFileSize, 0);
        }
        co_return std::vector<std::uint8_t>(song().begin(),
                                            song().begin() + static_cast<std::ptrdiff_t>(length));
    }
    asio::awaitable<void> reset() override { co_return; }

    // Deletes what the last write stored, so the next upload meets the unit as the first did.
    void forget_stored() { stored_.clear(); }

    bool listing = false;

private:
    static constexpr std::array<std::uint8_t, 4> kStoredNumber{9, 0, 0, 0};
    std::vector<std::uint8_t> held_;
    std::vector<std::uint8_t> listed_;
    std::vector<std::uint8_t> stored_;
    bool ready_pending_ = false;
    bool writing_ = false;
    std::uint16_t slot_ = 0;
};

core::RioFile bench_header()
{
    core::RioFile header;
    header.file_no = 1;
    header.name = "D:\\bench.mp3";
    header.title = "Bench";
    header.size = kSongBytes;
    header.mod_date = 1'700'000'000;
    header.type = core::kTypeMpg3;
    return header;
}

void BM_Upload16MB_HostOnly(benchmark::State& state)
{
    quiet();
    CannedPlayer player;
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(core::upload_file(player, 0, song(), bench_header())));
        player.forget_stored();
    }
    report(state, kSongBytes);
}
BENCHMARK(BM_Upload16MB_HostOnly)->Unit(benchmark::kMillisecond);

void BM_Download16MB_HostOnly(benchmark::State& state)
{
    quiet();
    CannedPlayer player(bench_header());
    for (auto _ : state)
        benchmark::DoNotOptimize(run(core::download_file(player, 0, 1)).data.data());
    report(state, kSongBytes);
}
BENCHMARK(BM_Download16MB_HostOnly)->Unit(benchmark::kMillisecond);

void BM_List3000Songs_HostOnly(benchmark::State& state)
{
    quiet();
    auto header = bench_header();
    header.title = "歌曲 Song title";
    CannedPlayer player(header);
    player.listing = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(run(core::list_files(player, 0)).size());
    report(state, 3000.0 * core::kRioFileSize);
}
BENCHMARK(BM_List3000Songs_HostOnly)->Unit(benchmark::kMillisecond);

void BM_Upload16MB(benchmark::State& state)
{
    quiet();
    auto header = bench_header();
    header.file_no = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto player = std::make_unique<sim::Player>(64u << 20);
        auto transport = sim::make_transport(*player);
        state.ResumeTiming();
        benchmark::DoNotOptimize(run(core::upload_file(*transport, 0, song(), header)));
        state.PauseTiming();
        transport.reset();
        player.reset();
        state.ResumeTiming();
    }
    report(state, kSongBytes);
}
BENCHMARK(BM_Upload16MB)->Unit(benchmark::kMillisecond);

void BM_Download16MB(benchmark::State& state)
{
    quiet();
    sim::Player player(64u << 20);
    player.seed(0, {.slot = 1, .file_no = 1, .name = {}, .title = "Bench", .content = song()});
    auto const transport = sim::make_transport(player);
    for (auto _ : state) {
        auto const file = run(core::download_file(*transport, 0, 1));
        benchmark::DoNotOptimize(file.data.data());
        state.PauseTiming();
        player.clear_trace();
        state.ResumeTiming();
    }
    report(state, kSongBytes);
}
BENCHMARK(BM_Download16MB)->Unit(benchmark::kMillisecond);

void BM_List3000Songs(benchmark::State& state)
{
    quiet();
    sim::Player player;
    for (std::uint16_t slot = 1; slot <= 3000; ++slot)
        player.seed(0, {.slot = slot,
                        .file_no = slot,
                        .name = "D:\\song.mp3",
                        .title = "歌曲 Song title",
                        .artist = "Artist",
                        .album = "Album",
                        .size = 4'000'000});
    auto const transport = sim::make_transport(player);
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(core::list_files(*transport, 0)).size());
        state.PauseTiming();
        player.clear_trace();
        state.ResumeTiming();
    }
    report(state, 3000.0 * core::kRioFileSize);
}
BENCHMARK(BM_List3000Songs)->Unit(benchmark::kMillisecond);

// What one listing asks of the player, for units whose songs sit behind runs of empty slots.
// Arguments: the layout (0: 1,400 songs in slots 1-1400; 1: a unit whose songs were all deleted;
// 2: 300 songs in slots 1-300 of which the first 220 were deleted) and whether the player rounds
// its used figure up to 32 KiB per file. The counters are per listing: slot reads, storage
// requests, and every transfer (control requests and bulk reads) together.
void BM_ListingRequests(benchmark::State& state)
{
    quiet();
    // 1,400 songs of this size fill most of the unit, and no figure passes 32 bits.
    constexpr std::uint32_t kSongSize = 60'000;
    sim::Player player;
    std::uint16_t first = 1;
    std::uint16_t last = 0;
    switch (state.range(0)) {
        case 0:
            last = 1400;
            break;
        case 1:
            break;
        default:
            first = 221;
            last = 300;
    }
    for (auto slot = first; slot <= last; ++slot)
        player.seed(0, {.slot = slot, .file_no = slot, .name = "D:\\song.mp3", .size = kSongSize});
    auto modes = player.modes();
    modes.used_rounded_to = state.range(1) != 0 ? 32u * 1024 : 0;
    player.set_modes(modes);
    auto const transport = sim::make_transport(player);
    std::size_t listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        player.clear_trace();
        state.ResumeTiming();
        listed = run(core::list_files(*transport, 0)).size();
    }
    double slot_reads = 0;
    double storage_requests = 0;
    for (auto const& label : player.trace_labels()) {
        slot_reads += label == "C69" ? 1 : 0;
        storage_requests += label == "C68" ? 1 : 0;
    }
    state.counters["listed"] = static_cast<double>(listed);
    state.counters["slot_reads"] = slot_reads;
    state.counters["storage_requests"] = storage_requests;
    state.counters["transfers"] = static_cast<double>(player.trace_labels().size());
}
BENCHMARK(BM_ListingRequests)
    ->ArgNames({"layout", "rounded"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The checksum alone, to tell its share of the transfer figures.
void BM_BlockChecksum(benchmark::State& state)
{
    std::span<std::uint8_t const> const block(song().data(), core::kBlockSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(core::block_checksum(block));
    report(state, core::kBlockSize);
}
BENCHMARK(BM_BlockChecksum);

}   // namespace

BENCHMARK_MAIN();
