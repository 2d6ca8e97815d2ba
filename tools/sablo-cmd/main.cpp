// sablo-cmd: runs the application's commands from JSON lines.
//
//   in:  {"cmd": "list_songs", "args": {"memUnit": 0}}
//   out: {"event": "upload-progress", "payload": {...}}   one per event the command sent
//        {"ok": <answer>}  or  {"err": "<text>"}
//
// Each line is answered before the next one is read. With --sim FIXTURE the connection commands
// reach an in-process simulated player instead of the USB bus. SIGTERM, SIGINT and SIGHUP end the
// tool as the window's quit ends the application: the command under way ends at an item and is
// answered, no further line is read; a second such signal ends it at once. A command that has not
// ended by the exit's bound is answered with its events so far and an error, and the tool ends
// with status 3.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "sablo/audio/audio_thread.hpp"
#include "sablo/commands/args.hpp"
#include "sablo/commands/async_executor.hpp"
#include "sablo/commands/context.hpp"
#include "sablo/commands/dispatcher.hpp"
#include "sablo/commands/event_sink.hpp"
#include "sablo/commands/exit_gate.hpp"
#include "sablo/core/exit_signals.hpp"
#include "sablo/core/log.hpp"
#ifdef SABLO_CMD_WITH_SIM
#include "sablo/sim/player.hpp"
#include "sablo/sim/simulated_usb_host.hpp"
#endif

namespace {

using nlohmann::ordered_json;
using namespace sablo;

// Holds a command's events until its answer is printed, so they come out right before it.
class EventBuffer final : public commands::EventSink, public commands::TrayTooltip {
public:
    void emit(std::string_view name, std::string payload_json) override
    {
        std::lock_guard hold(mutex_);
        events_.push_back({std::string(name), std::move(payload_json)});
    }
    void set_tooltip(std::string text) override { core::logger("sablo_cmd")->info("tray tooltip: {}", text); }

    std::vector<std::pair<std::string, std::string>> take()
    {
        std::lock_guard hold(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

std::string line_of(ordered_json const& json)
{
    return json.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A request line read without keeping anything nested deeper than a call's arguments may be,
// since copying and printing JSON recurse once per level.
struct Request {
    ordered_json json;
    bool too_deep = false;
    std::optional<std::string> argument;   // the argument key under which it went too deep
};

// Throws what the JSON reader throws: a syntax error, a number too large for a double.
Request read_request(std::string const& line)
{
    Request request;
    std::string top_key;
    std::string arg_key;
    bool args_is_object = false;
    auto const bound = [&](int depth, ordered_json::parse_event_t event, ordered_json& parsed) {
        using Event = ordered_json::parse_event_t;
        // The request object is level 0 here, so its "args" object is level 1 as in the command.
        if (event == Event::key && depth == 1) top_key = parsed.get<std::string>();
        if (event == Event::key && depth == 2 && top_key == "args") arg_key = parsed.get<std::string>();
        if (event == Event::object_start && depth == 1 && top_key == "args") args_is_object = true;
        if ((event == Event::object_start || event == Event::array_start) &&
            static_cast<std::size_t>(depth) > commands::kMaxArgsDepth) {
            if (!request.too_deep && top_key == "args" && args_is_object) request.argument = arg_key;
            request.too_deep = true;
            return false;
        }
        return true;
    };
    request.json = ordered_json::parse(line, bound);
    return request;
}

void print_events(EventBuffer& events)
{
    for (auto& [event, payload] : events.take())
        std::cout << line_of({{"event", event}, {"payload", ordered_json::parse(payload)}}) << "\n";
}

// One request line answered: the events the command sent, then its answer.
void answer(commands::Dispatcher& dispatcher, EventBuffer& events, std::string const& line)
{
    auto const request = read_request(line);
    auto const& json = request.json;
    if (!json.is_object() || !json.contains("cmd") || !json["cmd"].is_string()) {
        std::cout << line_of({{"err", "invalid request: expected {\"cmd\": name, \"args\": {...}}"}})
                  << std::endl;
        return;
    }
    auto const name = json["cmd"].get<std::string>();
    if (request.too_deep) {
        auto const text =
            request.argument
                ? std::string(commands::ArgumentError::nested_too_deep(name, *request.argument).what())
                : fmt::format("invalid request: nested deeper than {} levels", commands::kMaxArgsDepth);
        std::cout << line_of({{"err", text}}) << std::endl;
        return;
    }
    auto const args = json.value("args", ordered_json::object());

    std::promise<commands::Reply> done;
    dispatcher.dispatch(name, args.dump(),
                        [&done](commands::Reply reply) { done.set_value(std::move(reply)); });
    auto const reply = done.get_future().get();

    print_events(events);
    if (reply.ok)
        std::cout << line_of({{"ok", ordered_json::parse(reply.value)}}) << std::endl;
    else
        std::cout << line_of({{"err", reply.value}}) << std::endl;
}

// The executor's threads and the detached audio thread still run and may log: the process ends
// without destroying the statics they use (the loggers' registry among them).
[[noreturn]] void end_process(int code)
{
    std::cout.flush();
    spdlog::apply_all([](std::shared_ptr<spdlog::logger> const& l) { l->flush(); });
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();   // its exit-time check does not run on _Exit
#endif
    std::_Exit(code);
}

// Between a signal's quit and the command loop: the quit ends the process only between commands,
// once the one under way has printed its answer, and no command starts after it.
class SignalledQuit {
public:
    SignalledQuit(std::shared_ptr<commands::ExitGate> gate, EventBuffer& events)
        : gate_(std::move(gate)), events_(events)
    {}

    // Runs the quit on a thread of its own when an exit signal comes.
    void watch()
    {
        int const signals = core::watch_exit_signals();
        if (signals < 0) {
            core::logger("sablo_cmd")->warn("exit signals not watched: {}", std::strerror(errno));
            return;
        }
        std::thread([this, signals] {
            char signal = 0;
            while (::read(signals, &signal, 1) < 0 && errno == EINTR) {
            }
            quit();
        }).detach();
        // The signals go to a thread that waits in the kernel where a handler runs at once: this
        // one spends its time in a future's wait, where ThreadSanitizer runs a handler only once
        // the wait ends, that is after the whole command.
        core::block_exit_signals_on_this_thread();
    }

    // False once quitting: the command is not run.
    bool begin_command()
    {
        std::lock_guard hold(mutex_);
        if (quitting_) return false;
        busy_ = true;
        return true;
    }

    void end_command()
    {
        std::lock_guard hold(mutex_);
        busy_ = false;
        turn_.notify_all();
    }

    // Ends the process, unless a quit under way is to end it.
    [[noreturn]] void end_input()
    {
        std::unique_lock hold(mutex_);
        if (!quitting_) end_process(0);
        for (;;)
            turn_.wait(hold);
    }

private:
    [[noreturn]] void quit()
    {
        gate_->request_stop();
        auto const deadline = std::chrono::steady_clock::now() + commands::ExitGate::kBatchEndBound;
        std::unique_lock hold(mutex_);
        quitting_ = true;
        bool const answered = turn_.wait_until(hold, deadline, [this] { return !busy_; });
        // a share's request runs beside the commands and may hold the gate too
        int status = gate_->end_for_exit(deadline, 0);
        if (!answered) {
            status = commands::kExitBatchCut;
            // the command under way is answered with what is known of it: its events so far
            print_events(events_);
            std::cout << line_of({{"err", commands::kBatchCutAtExit}}) << std::endl;
        }
        end_process(status);
    }

    std::shared_ptr<commands::ExitGate> gate_;
    EventBuffer& events_;
    std::mutex mutex_;
    std::condition_variable turn_;
    bool busy_ = false;
    bool quitting_ = false;
};

int usage()
{
    std::cerr << "usage: sablo-cmd [--sim FIXTURE]\n";
    return 2;
}

}   // namespace

int main(int argc, char** argv)
{
    char const* fixture = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sim") == 0 && i + 1 < argc)
            fixture = argv[++i];
        else
            return usage();
    }
    auto const* filter = std::getenv("SABLO_LOG");
    auto const* style = std::getenv("SABLO_LOG_STYLE");
    core::install_log_filter(filter ? filter : "info", style ? style : "auto");
    commands::start_async_executor();

    EventBuffer events;
    commands::Context context(events, events);
    context.audio = audio::start_audio_thread();
#ifdef SABLO_CMD_WITH_SIM
    sim::SimulatedUsbHost simulated_bus;
    if (fixture) {
        try {
            simulated_bus.plug(sim::rio_listing(), sim::load_fixture(fixture));
        } catch (std::exception const& e) {
            std::cerr << "sablo-cmd: " << fixture << ": " << e.what() << "\n";
            end_process(1);
        }
        context.usb_host = &simulated_bus;
    }
#else
    if (fixture) {
        std::cerr << "sablo-cmd: built without the simulated player\n";
        end_process(1);
    }
#endif
    commands::Dispatcher dispatcher(context);
    static SignalledQuit signalled_quit(context.state.exit_gate, events);
    signalled_quit.watch();

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // a quit under way ends the process from its own thread
        if (!signalled_quit.begin_command()) break;
        try {
            answer(dispatcher, events, line);
        } catch (ordered_json::exception const& e) {
            // every JSON failure, not only syntax: "1e400" is out of range for a double
            std::cout << line_of({{"err", fmt::format("invalid request: {}", e.what())}}) << std::endl;
        }
        signalled_quit.end_command();
    }
    signalled_quit.end_input();
}
