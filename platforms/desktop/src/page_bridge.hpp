#pragma once
#include <functional>
#include <string>

#include <QObject>
#include <QString>
#include <QVariant>

#include "plugin_command.hpp"

namespace sablo::commands {
class Dispatcher;
}

namespace sablo::desktop {

// Answers the framework's own page calls; lives on the Qt thread.
class PluginHost {
public:
    // ok: payload is the answer as JSON; not ok: payload is the error text (plain).
    using Answer = std::function<void(bool ok, std::string payload)>;
    virtual ~PluginHost() = default;
    virtual void call(PluginCommand command, std::string const& args_json, Answer answer) = 0;
};

// The page's one native object, published on the web channel as "sablo". Every signal is emitted
// on the Qt thread, so replies and events reach the page in the order they were posted.
class PageBridge : public QObject {
    Q_OBJECT
public:
    using Trusted = std::function<bool()>;

    // trusted says whether the page that holds the channel is our own; calls from any other
    // document are dropped.
    PageBridge(commands::Dispatcher& dispatcher, PluginHost& plugins, Trusted trusted,
               QObject* parent = nullptr);

    // The page's call: id is echoed in the reply untouched (number or text), args is a JSON text
    // (an object passed as such is accepted too). Variants, not QJsonValue: the channel of Qt 6.4
    // sends a QJsonValue signal argument to the page as an empty array.
    Q_INVOKABLE void invoke(QVariant const& id, QString const& cmd, QVariant const& args);

    // Thread-safe: queues the event for the page behind everything posted before it.
    void post_event(std::string name, std::string payload_json);

Q_SIGNALS:
    void reply(QVariant id, bool ok, QString payloadJson);
    // Hides QObject::event(QEvent*) by name only; the page knows the signal by this name.
    void event(QString name, QString payloadJson);

private:
    void answer(QVariant const& id, bool ok, std::string const& payload);

    commands::Dispatcher& dispatcher_;
    PluginHost& plugins_;
    Trusted trusted_;
};

// An error text as the page receives it: a JSON string.
std::string json_string(std::string_view text);

}   // namespace sablo::desktop
