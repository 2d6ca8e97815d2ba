/*
 * Runs commands in-process and keeps what they send out, so a test can check answers and side
 * effects together. One recorder serves as both the event sink and the tooltip of a context, and a
 * dispatcher works over that context. A call is run to its end before its reply comes back, so the
 * events it sent by then can be read next.
 */
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include "sablo/commands/context.hpp"
#include "sablo/commands/dispatcher.hpp"
#include "sablo/commands/event_sink.hpp"

#include "sablo/test/run.hpp"

namespace sablo::test {

struct Event {
    std::string name;
    // Keeps the keys in the order they were sent, so a dump can be compared with an exact string.
    nlohmann::ordered_json payload;
};

// Keeps every event and tooltip a command sends, in order.
class Recorder : public commands::EventSink, public commands::TrayTooltip {
public:
    void emit(std::string_view name, std::string payload_json) override
    {
        std::lock_guard hold(mutex_);
        // Malformed JSON makes the parse throw here, at the emit itself.
        events_.push_back({std::string(name), nlohmann::ordered_json::parse(payload_json)});
    }
    void set_tooltip(std::string text) override
    {
        std::lock_guard hold(mutex_);
        tooltips_.push_back(std::move(text));
    }
    std::vector<Event> events() const
    {
        // The copy is made under the lock, so the caller can walk it while further events arrive.
        std::lock_guard hold(mutex_);
        return events_;
    }
    std::vector<std::string> tooltips() const
    {
        std::lock_guard hold(mutex_);
        return tooltips_;
    }
    void clear()
    {
        std::lock_guard hold(mutex_);
        events_.clear();
        tooltips_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::string> tooltips_;
};

// A dispatcher over a fresh context whose events and tooltips are recorded.
struct Commands {
    // Declaration order matters: the context is built from the recorder, and the dispatcher from
    // the context.
    Recorder recorder;
    commands::Context context{recorder, recorder};
    commands::Dispatcher dispatcher{context};

    commands::Reply call(std::string name, std::string args = "{}")
    {
        return run(dispatcher.invoke(std::move(name), std::move(args)));
    }
    // The answer of a call that must succeed, parsed.
    nlohmann::ordered_json ok(std::string const& name, std::string const& args = "{}")
    {
        auto reply = call(name, args);
        EXPECT_TRUE(reply.ok) << name << " " << args << ": " << reply.value;
        // A failed reply holds plain text, not JSON, so null is returned and the test goes on
        // after the reported failure.
        return reply.ok ? nlohmann::ordered_json::parse(reply.value) : nlohmann::ordered_json();
    }
    // The text of a call that must fail.
    std::string err(std::string const& name, std::string const& args = "{}")
    {
        auto reply = call(name, args);
        EXPECT_FALSE(reply.ok) << name << " " << args << ": " << reply.value;
        return reply.value;
    }
};

}   // namespace sablo::test
