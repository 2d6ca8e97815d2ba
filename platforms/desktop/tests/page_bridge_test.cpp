/*
 * Drives PageBridge the way a page does: invoke() takes an id, a command name and arguments, and
 * the result comes back through the reply signal, which the fixture gathers in `replies`. Allowed
 * plugin names end up in FakePlugins, which records them, while refused names must leave its list
 * empty. Replies are awaited by running the event loop and matched by id, not by order of arrival.
 * The last tests cover EventRelay, which carries events from other threads to the page, and the
 * quoting of JSON strings.
 */
#include "page_bridge.hpp"

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QVariantMap>
#include <nlohmann/json.hpp>

#include "qt_app.hpp"
#include "sablo/commands/context.hpp"
#include "sablo/commands/dispatcher.hpp"
#include "shell_services.hpp"

namespace sablo::desktop {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The command context needs an event sink and a tooltip; these two discard what they get, since
// the tests do not look at it.
struct NullSink final : commands::EventSink {
    void emit(std::string_view, std::string) override {}
};
struct NullTooltip final : commands::TrayTooltip {
    void set_tooltip(std::string) override {}
};

// Records the call and answers before returning, so `calls` can be checked right after invoke(),
// without running the event loop.
struct FakePlugins final : PluginHost {
    std::vector<std::pair<PluginCommand, std::string>> calls;
    void call(PluginCommand command, std::string const& args_json, Answer answer) override
    {
        calls.emplace_back(command, args_json);
        // The payload has to be JSON text already, hence the quotes inside the raw string.
        answer(true, R"("done")");
    }
};

// One reply signal as received. The id stays a QVariant because the caller may choose its type.
struct Reply {
    QVariant id;
    bool ok;
    std::string payload;
};

class PageBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sablo::test::qt_app();
        // Connected without a context object, the lambda runs directly in the thread that emits
        // the signal. `replies` has no lock, so it relies on replies being emitted in the test's
        // thread.
        QObject::connect(&bridge, &PageBridge::reply,
                         [this](QVariant const& id, bool ok, QString const& payload) {
                             replies.push_back({id, ok, payload.toStdString()});
                         });
    }

    // Waits for at least `count` replies; surplus ones do not make it fail.
    bool replies_reach(std::size_t count)
    {
        return sablo::test::process_events_until([&] { return replies.size() >= count; });
    }

    NullSink sink;
    NullTooltip tooltip;
    // The order of these members matters: the context is built from the sink and tooltip, the
    // dispatcher from the context, and the bridge from the dispatcher and plugins. What is used
    // must be declared before its user, so that it is built earlier and destroyed later.
    commands::Context context{sink, tooltip};
    commands::Dispatcher dispatcher{context};
    FakePlugins plugins;
    // The bridge asks for this value through a lambda, so a test can change it after the bridge
    // has been built.
    bool trusted = true;
    PageBridge bridge{dispatcher, plugins, [this] { return trusted; }};
    std::vector<Reply> replies;
};

TEST_F(PageBridgeTest, NamesOfNoCommandAreRejectedWithTheFrameworkText)
{
    // Near misses of real names: wrong case, a trailing space, a missing ending, and "plugin"
    // without its colon. Names have to match exactly.
    std::vector<std::string> const names = {"x", "IS_CONNECTED", "is_connected ", "list_song", "plugin"};
    // The index serves as the call's id, so a reply leads back to its name whatever the order of
    // arrival.
    for (std::size_t i = 0; i < names.size(); ++i)
        bridge.invoke(QVariant(static_cast<int>(i)), QString::fromStdString(names[i]),
                      QVariant(QStringLiteral("{}")));
    ASSERT_TRUE(replies_reach(names.size()));
    for (auto const& reply : replies) {
        auto const& name = names.at(static_cast<std::size_t>(reply.id.toInt()));
        SCOPED_TRACE(name);
        EXPECT_FALSE(reply.ok);
        // The page receives the error text as a JSON string.
        EXPECT_EQ(nlohmann::json::parse(reply.payload), "Command " + name + " not found");
    }
    EXPECT_THAT(plugins.calls, IsEmpty());
}

TEST_F(PageBridgeTest, EchoesTheCallersIdWhateverItsType)
{
    bridge.invoke(QVariant(QStringLiteral("call-9")), QStringLiteral("x"), QVariant(QStringLiteral("{}")));
    // The fraction would be lost if the bridge turned ids into integers.
    bridge.invoke(QVariant(42.5), QStringLiteral("plugin:app|version"), QVariant(QStringLiteral("{}")));
    ASSERT_TRUE(replies_reach(2));
    std::vector<QVariant> ids;
    for (auto const& reply : replies)
        ids.push_back(reply.id);
    // Compared without regard to order, as the two calls take different paths.
    EXPECT_THAT(ids, ::testing::UnorderedElementsAre(QVariant(QStringLiteral("call-9")), QVariant(42.5)));
}

// Arguments come in three forms here: JSON text, a map that is turned into JSON, and an invalid
// QVariant that becomes "{}".
TEST_F(PageBridgeTest, AllowedPluginCallsGoToTheShellWithTheirArguments)
{
    bridge.invoke(QVariant(1), QStringLiteral("plugin:app|version"), QVariant(QStringLiteral("{}")));
    bridge.invoke(QVariant(2), QStringLiteral("plugin:dialog|open"),
                  QVariant(QVariantMap{{QStringLiteral("multiple"), true}}));
    bridge.invoke(QVariant(3), QStringLiteral("plugin:window|toggle_maximize"),
                  QVariant(QStringLiteral(R"({"label":"main"})")));
    bridge.invoke(QVariant(4), QStringLiteral("plugin:window|close"), QVariant());
    bridge.invoke(QVariant(5), QStringLiteral("plugin:dialog|save"), QVariant(QStringLiteral("{}")));
    bridge.invoke(QVariant(6), QStringLiteral("plugin:dialog|message"), QVariant(QStringLiteral("{}")));
    bridge.invoke(QVariant(7), QStringLiteral("plugin:fs|read_text_file_lines_next"),
                  QVariant(QStringLiteral(R"({"rid":1})")));
    // The list is compared in the order of the invoke() calls. This can precede the wait below
    // because FakePlugins has been called by the time invoke() returns.
    EXPECT_THAT(plugins.calls,
                ElementsAre(Pair(PluginCommand::AppVersion, "{}"),
                            Pair(PluginCommand::DialogOpen, R"({"multiple":true})"),
                            Pair(PluginCommand::WindowToggleMaximize, R"({"label":"main"})"),
                            Pair(PluginCommand::WindowClose, "{}"), Pair(PluginCommand::DialogSave, "{}"),
                            Pair(PluginCommand::DialogMessage, "{}"),
                            Pair(PluginCommand::FsReadTextFileLinesNext, R"({"rid":1})")));
    ASSERT_TRUE(replies_reach(7));
    for (auto const& reply : replies) {
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.payload, R"("done")");
    }
}

TEST_F(PageBridgeTest, PluginNamesOutsideTheListAreRefused)
{
    // Unlisted commands, wrong case, trailing spaces and the bare prefix. The refusal has its own
    // text, "plugin command ... not allowed", unlike the "Command ... not found" of names without
    // the prefix.
    std::vector<std::string> const names = {
        "plugin:window|set_title", "plugin:window|set_size", "plugin:window|Minimize", "plugin:fs|remove",
        "plugin:fs|read_file ",    "plugin:dialog|ask",      "plugin:app|version ",    "plugin:"};
    for (std::size_t i = 0; i < names.size(); ++i)
        bridge.invoke(QVariant(static_cast<int>(i)), QString::fromStdString(names[i]),
                      QVariant(QStringLiteral("{}")));
    ASSERT_TRUE(replies_reach(names.size()));
    for (auto const& reply : replies) {
        auto const& name = names.at(static_cast<std::size_t>(reply.id.toInt()));
        SCOPED_TRACE(name);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(nlohmann::json::parse(reply.payload), "plugin command " + name + " not allowed");
    }
    EXPECT_THAT(plugins.calls, IsEmpty());
}

// Nesting this deep overflowed the stack where the arguments were copied while they were read.
TEST_F(PageBridgeTest, ArgumentsNestedTooDeepAreRefusedForCommandsAndPlugins)
{
    std::size_t const depth = 100000;
    // The nesting sits inside one key, with an ordinary key after it, because the error has to
    // name the key that is too deep: `paths` here, `options` in the plugin call.
    auto const deep =
        R"({"paths": )" + std::string(depth, '[') + std::string(depth, ']') + R"(, "memUnit": 0})";
    auto const options = R"({"options": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    bridge.invoke(QVariant(0), QStringLiteral("expand_paths"), QVariant(QString::fromStdString(deep)));
    bridge.invoke(QVariant(1), QStringLiteral("plugin:dialog|open"),
                  QVariant(QString::fromStdString(options)));
    ASSERT_TRUE(replies_reach(2));
    // Ordered by call id: 0 is the command, 1 the plugin call. Both must meet the same limit of 64
    // levels.
    std::vector<std::string> const texts = {
        "invalid args `paths` for command `expand_paths`: nested deeper than 64 levels",
        "invalid args `options` for command `plugin:dialog|open`: nested deeper than 64 levels"};
    for (auto const& reply : replies) {
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(nlohmann::json::parse(reply.payload), texts.at(static_cast<std::size_t>(reply.id.toInt())));
    }
    EXPECT_THAT(plugins.calls, IsEmpty());
}

TEST_F(PageBridgeTest, CallsFromAForeignPageAreDropped)
{
    // The fixture starts out trusted; this takes effect on the next invoke().
    trusted = false;
    bridge.invoke(QVariant(1), QStringLiteral("plugin:window|destroy"), QVariant(QStringLiteral("{}")));
    bridge.invoke(QVariant(2), QStringLiteral("x"), QVariant(QStringLiteral("{}")));
    // A missing reply can only be shown by waiting, so a passing run spends the full 300 ms here.
    // Dropped means not even an error reply is sent.
    EXPECT_FALSE(sablo::test::process_events_until([&] { return !replies.empty(); }, 300ms));
    EXPECT_THAT(plugins.calls, IsEmpty());
}

TEST_F(PageBridgeTest, EventsFromManyThreadsArriveCompleteAndInOrder)
{
    EventRelay relay;
    relay.emit("upload-progress", "{}");   // before the page is attached: dropped, not crashed
    relay.attach(&bridge);
    std::vector<std::pair<std::string, nlohmann::json>> events;
    // This lambda too runs in the thread that emits the signal. `events` has no lock, so the relay
    // must bring the events of the four threads over to this one before the bridge emits them.
    QObject::connect(&bridge, &PageBridge::event, [&](QString const& name, QString const& payload) {
        events.emplace_back(name.toStdString(), nlohmann::json::parse(payload.toStdString()));
    });

    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    // `t` is copied because the loop changes it while the threads run; `relay` can be a reference
    // because the threads are joined before it goes away.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&relay, t] {
            // The payload fields are borrowed as markers: `transferred` is the sequence number
            // within a thread, `total` the number of the thread.
            for (int i = 0; i < kEach; ++i)
                relay.emit("upload-progress", nlohmann::json{{"transferred", i}, {"total", t}}.dump());
        });
    // No event loop runs during the joins, so emit() must not wait for this thread to take the
    // event; otherwise both sides would wait forever.
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(sablo::test::process_events_until(
        [&] { return events.size() >= static_cast<std::size_t>(kThreads * kEach); }));
    // The wait ends at 1000 events or more (4 threads of 250), so the exact count catches
    // duplicates that arrived with them.
    EXPECT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEach));

    // The next sequence number expected from each thread. Threads may interleave freely: thread 0
    // sending 0, thread 1 sending 0, then thread 0 sending 1 passes, but a 1 before the 0 of the
    // same thread does not.
    std::vector<int> next(kThreads, 0);
    for (auto const& [name, payload] : events) {
        EXPECT_EQ(name, "upload-progress");
        auto const thread = payload["total"].get<int>();
        ASSERT_EQ(payload["transferred"].get<int>(), next.at(static_cast<std::size_t>(thread)))
            << "out of order";
        ++next[static_cast<std::size_t>(thread)];
    }
}

TEST(JsonString, QuotesTextAndMendsBrokenBytes)
{
    EXPECT_EQ(json_string(R"(say "hi")"), R"("say \"hi\"")");
    EXPECT_EQ(json_string("设备未连接"), "\"设备未连接\"");
    // The byte FF cannot occur in UTF-8; it is replaced by U+FFFD, whose bytes are EF BF BD, so
    // the result still parses as JSON.
    EXPECT_EQ(nlohmann::json::parse(json_string("a\xff")), "a\xef\xbf\xbd");
}

}   // namespace
}   // namespace sablo::desktop
