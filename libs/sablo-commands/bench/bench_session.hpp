#pragma once
// What the command benches share: a dispatcher whose events go nowhere, and the wire traffic of a
// stretch of the simulated player's trace.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sablo/commands/context.hpp"
#include "sablo/commands/dispatcher.hpp"
#include "sablo/commands/event_sink.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/sim/simulated_usb_host.hpp"
#include "sablo/test/run.hpp"

namespace sablo::bench {

class Silent final : public commands::EventSink, public commands::TrayTooltip {
public:
    void emit(std::string_view, std::string) override {}
    void set_tooltip(std::string) override {}
};

struct Session {
    Silent silent;
    commands::Context context{silent, silent};
    commands::Dispatcher dispatcher{context};

    nlohmann::ordered_json ok(std::string const& name, std::string args = "{}")
    {
        auto const reply = test::run(dispatcher.invoke(name, std::move(args)));
        if (!reply.ok) {
            std::cerr << name << " failed: " << reply.value << "\n";
            std::exit(1);
        }
        return nlohmann::ordered_json::parse(reply.value);
    }
};

// What `run` answers on a session opened afresh on `player`, alone on a simulated bus.
template <class Run>
auto on_fresh_player(std::shared_ptr<sim::Player> const& player, Run run)
{
    sim::SimulatedUsbHost bus;
    bus.plug(sim::rio_listing(), player);
    Session session;
    session.context.usb_host = &bus;
    session.ok("open_device");
    return run(session, *player);
}

struct Wire {
    std::size_t transfers = 0;
    std::size_t controls = 0;
    std::size_t bytes = 0;

    Wire operator-(Wire const& other) const
    {
        return {transfers - other.transfers, controls - other.controls, bytes - other.bytes};
    }
    Wire operator+(Wire const& other) const
    {
        return {transfers + other.transfers, controls + other.controls, bytes + other.bytes};
    }
};

// Bytes are those of the data stages: sent for OUT, answered for IN.
inline Wire wire_of(std::vector<sim::TraceEntry> const& trace)
{
    Wire wire;
    for (auto const& entry : trace) {
        ++wire.transfers;
        bool const control =
            entry.kind == sim::CallKind::ControlIn || entry.kind == sim::CallKind::ControlOut;
        if (control) ++wire.controls;
        bool const out = entry.kind == sim::CallKind::BulkOut || entry.kind == sim::CallKind::ControlOut;
        wire.bytes += out ? entry.length : entry.answered;
    }
    return wire;
}

inline void print(std::string_view what, Wire const& wire)
{
    std::cout << fmt::format("{}: {} transfers ({} control requests), {} bytes\n", what, wire.transfers,
                             wire.controls, wire.bytes);
}

// What one way of running a batch cost, and how many of its songs it got done.
struct BatchFigures {
    Wire wire;
    std::chrono::steady_clock::duration took{};
    std::uint32_t done = 0;
};

// Runs one command, adding its time and traffic to `figures`; the trace is cleared before and read
// after, as it keeps only its latest calls.
inline nlohmann::ordered_json timed(Session& session, sim::Player& player, std::string const& name,
                                    std::string args, BatchFigures& figures)
{
    player.clear_trace();
    auto const start = std::chrono::steady_clock::now();
    auto answer = session.ok(name, std::move(args));
    figures.took += std::chrono::steady_clock::now() - start;
    figures.wire = figures.wire + wire_of(player.trace());
    return answer;
}

// How many songs a batch's answer says went through.
inline std::uint32_t successes(nlohmann::ordered_json const& answer)
{
    std::uint32_t count = 0;
    for (auto const& outcome : answer)
        if (outcome["success"].get<bool>()) ++count;
    return count;
}

// The whole batch in one call, as the page sends it now.
inline BatchFigures in_one_call(Session& session, sim::Player& player, std::string const& name,
                                std::string args)
{
    BatchFigures figures;
    figures.done = successes(timed(session, player, name, std::move(args), figures));
    return figures;
}

// `done` says what happened to the songs counted: "deleted", "added".
inline void print_batch(std::string_view where, std::string_view what, std::string_view done,
                        BatchFigures const& figures)
{
    std::cout << fmt::format(
        "{}: {} ({} songs {}): {} transfers ({} control requests), {} bytes, {:.0f} ms\n", where, what,
        figures.done, done, figures.wire.transfers, figures.wire.controls, figures.wire.bytes,
        std::chrono::duration<double, std::milli>(figures.took).count());
}

// A batch run both ways on the simulated bus, each on a player made afresh: one song a call, as the
// page sent a selection before, then the whole selection in one call.
template <class MakePlayer, class OneByOne, class InOneCall>
void simulated_both_ways(std::string_view done, MakePlayer make_player, std::string_view singles,
                         OneByOne one_by_one, std::string_view whole, InOneCall in_one_call)
{
    print_batch("simulated", singles, done, on_fresh_player(make_player(), one_by_one));
    print_batch("simulated", whole, done, on_fresh_player(make_player(), in_one_call));
}

}   // namespace sablo::bench
