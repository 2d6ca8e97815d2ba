// sablo-cmd: runs the application's commands from JSON lines.
//
//   in:  {"cmd": "list_songs", "args": {"memUnit": 0}}
//   out: {"event": "upload-progress", "payload": {...}}   one per event the command sent
//        {"ok": <answer>}  or  {"err": "<text>"}
//
// Each line is answered before the next one is read. With --sim FIXTURE the connection commands
// reach an in-process simulated player instead of the USB bus.
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sablo/commands/async_executor.hpp"
#include "sablo/commands/context.hpp"
#include "sablo/commands/dispatcher.hpp"
#include "sablo/commands/event_sink.hpp"
#include "sablo/core/log.hpp"
#ifdef SABLO_CMD_WITH_SIM
#include "sablo/commands/simulated_usb_host.hpp"
#include "sablo/sim/player.hpp"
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
#ifdef SABLO_CMD_WITH_SIM
    commands::SimulatedUsbHost simulated_bus;
    if (fixture) {
        try {
            simulated_bus.plug(commands::rio_listing(), sim::load_fixture(fixture));
        } catch (std::exception const& e) {
            std::cerr << "sablo-cmd: " << fixture << ": " << e.what() << "\n";
            return 1;
        }
        context.usb_host = &simulated_bus;
    }
#else
    if (fixture) {
        std::cerr << "sablo-cmd: built without the simulated player\n";
        return 1;
    }
#endif
    commands::Dispatcher dispatcher(context);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        ordered_json request;
        try {
            request = ordered_json::parse(line);
        } catch (ordered_json::parse_error const& e) {
            std::cout << line_of({{"err", fmt::format("invalid request: {}", e.what())}}) << std::endl;
            continue;
        }
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            std::cout << line_of({{"err", "invalid request: expected {\"cmd\": name, \"args\": {...}}"}})
                      << std::endl;
            continue;
        }
        auto const args = request.value("args", ordered_json::object());

        std::promise<commands::Reply> done;
        dispatcher.dispatch(request["cmd"].get<std::string>(), args.dump(),
                            [&done](commands::Reply reply) { done.set_value(std::move(reply)); });
        auto const reply = done.get_future().get();

        for (auto& [name, payload] : events.take())
            std::cout << line_of({{"event", name}, {"payload", ordered_json::parse(payload)}}) << "\n";
        if (reply.ok)
            std::cout << line_of({{"ok", ordered_json::parse(reply.value)}}) << std::endl;
        else
            std::cout << line_of({{"err", reply.value}}) << std::endl;
    }
    return 0;
}
