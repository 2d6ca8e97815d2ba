#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "sablo/core/error.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/transport.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/test/log_capture.hpp"
#include "sablo/test/run.hpp"

namespace sablo::test {

// Forwards to another transport and keeps every byte the host writes, for checks on whole packets.
class RecordingTransport final : public core::Transport {
public:
    explicit RecordingTransport(core::Transport& inner) : inner_(inner) {}

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override
    {
        co_await inner_.control_out(setup, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override
    {
        co_return co_await inner_.control_in(setup);
    }
    asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override
    {
        writes.emplace_back(data.begin(), data.end());
        co_await inner_.bulk_out(endpoint, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) override
    {
        co_return co_await inner_.bulk_in(endpoint, length);
    }
    asio::awaitable<void> reset() override { co_await inner_.reset(); }

    std::vector<std::vector<std::uint8_t>> writes;

private:
    core::Transport& inner_;
};

// A simulated player behind a recording transport, with the protocol's pauses counted instead of
// waited for.
struct SimDevice {
    explicit SimDevice(std::uint32_t internal_total = sim::kDefaultTotal, std::uint32_t sd_total = 0)
        : player(internal_total, sd_total)
    {}

    template <class T>
    T run(asio::awaitable<T> task)
    {
        return test::run(std::move(task));
    }

    // The error a failing operation throws; a test failure when it succeeds.
    template <class T>
    core::SabloError failure(asio::awaitable<T> task)
    {
        try {
            test::run(std::move(task));
        } catch (core::SabloError const& e) {
            return e;
        }
        ADD_FAILURE() << "the operation succeeded";
        return core::SabloError::other("<no error>");
    }

    std::vector<std::string> labels() const { return player.trace_labels(); }

    sim::Player player;
    std::unique_ptr<core::Transport> sim_transport = sim::make_transport(player);
    RecordingTransport transport{*sim_transport};
    std::vector<std::chrono::milliseconds> pauses;
    core::ScopedPauseHook hook{[this](std::chrono::milliseconds d) { pauses.push_back(d); }};
};

// n copies of (C69, IN2048): the slot reads of a scan.
inline std::vector<std::string> slot_reads(std::size_t n)
{
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < n; ++i) {
        labels.push_back("C69");
        labels.push_back("IN2048");
    }
    return labels;
}

inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Content that differs byte to byte, so a shifted or mixed-up block shows.
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed = 1)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 8));
    return bytes;
}

}   // namespace sablo::test
