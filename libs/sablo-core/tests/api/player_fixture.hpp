#pragma once
// Shared set-up of the playlist and title rewrite tests: a simulated player with both units, its
// in-process transport, pauses that do not wait, and the log lines of the operations.
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "sablo/core/api/handshake.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/sim/seed_files.hpp"
#include "sablo/test/log_capture.hpp"

namespace sablo::test::rewrite {

inline constexpr core::MemUnit kInternal = core::kInternalMemory;
using core::kSdCard;
inline constexpr std::uint32_t kNow = 1'700'000'000;
inline constexpr std::uint32_t kSeededDate = 1'600'000'000;

inline core::WallClock fixed_clock(std::int64_t seconds)
{
    return [seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
}

using sim::song_bytes;

// Seeded songs carry a date of their own, so a rewrite that loses it shows.
inline sim::SeedFile song(std::uint16_t slot, std::uint32_t file_no, std::string title,
                          std::size_t size = 3000)
{
    auto file = sim::song(slot, file_no, std::move(title), size);
    file.mod_date = kSeededDate;
    return file;
}

inline constexpr std::array<std::uint8_t, 3> kSameUnit{0, 0, 0};
inline constexpr std::array<std::uint8_t, 3> kOtherUnit{0, 0, 1};

inline sim::SeedFile playlist(std::uint16_t slot, std::uint32_t file_no,
                              std::vector<core::PlaylistEntry> const& entries)
{
    auto file = sim::playlist(slot, file_no, "List", entries);
    file.name = "list.pls";
    file.mod_date = kSeededDate;
    return file;
}

inline core::RioFile record_of(sim::StoredFile const& stored)
{
    return core::parse_rio_file(stored.record);
}

// Where the first call that `match`es stands among the calls of `kind`: the `nth` that arms a
// fault on it when the same run is repeated. `match` sees every call in order.
template <class Match>
std::size_t nth_call(std::vector<sim::TraceEntry> const& trace, sim::CallKind kind, Match match)
{
    std::size_t n = 0;
    for (auto const& e : trace) {
        if (e.kind == kind) ++n;
        if (match(e)) return n;
    }
    throw std::runtime_error("nth_call: no such call in the trace");
}

// Two units, 128 MiB each; timed retries do not wait.
class PlayerTest : public ::testing::Test {
protected:
    sim::Player player{sim::kDefaultTotal, sim::kDefaultTotal};
    std::unique_ptr<core::Transport> transport = sim::make_transport(player);
    core::ScopedPauseHook no_waiting{[](std::chrono::milliseconds) {}};
    LogCapture logs{{"sablo_core::api::rename", "sablo_core::api::playlist"}};

    core::RioFile record(core::MemUnit mem_unit, std::uint32_t file_no) const
    {
        auto const stored = player.find(mem_unit, file_no);
        if (!stored) throw std::runtime_error("no file " + std::to_string(file_no));
        return record_of(*stored);
    }
    std::vector<std::uint32_t> numbers(core::MemUnit mem_unit) const
    {
        std::vector<std::uint32_t> out;
        for (auto const& f : player.files(mem_unit))
            out.push_back(f.file_no());
        return out;
    }
    // A record with exactly these flag bits, as another writer may leave it: serializing sets the
    // bits every write of ours carries.
    void seed_with_bits(core::MemUnit mem_unit, std::uint16_t slot, core::RioFile const& rec,
                        std::uint32_t bits, std::vector<std::uint8_t> content)
    {
        auto raw = core::serialize_rio_file(rec);
        raw[20] = static_cast<std::uint8_t>(bits);
        raw[21] = static_cast<std::uint8_t>(bits >> 8);
        player.seed_raw(mem_unit, slot, raw, std::move(content));
    }
};

}   // namespace sablo::test::rewrite
