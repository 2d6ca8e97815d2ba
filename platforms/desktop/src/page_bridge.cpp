#include "page_bridge.hpp"

#include <QJsonDocument>
#include <QMetaObject>
#include <nlohmann/json.hpp>

#include "sablo/commands/args.hpp"
#include "sablo/commands/dispatcher.hpp"
#include "sablo/core/log.hpp"

namespace sablo::desktop {
namespace {

std::string args_text(QVariant const& args)
{
    if (args.typeId() == QMetaType::QString) return args.toString().toStdString();
    auto const json = QJsonDocument::fromVariant(args);
    if (json.isObject() || json.isArray()) return json.toJson(QJsonDocument::Compact).toStdString();
    return "{}";
}

}   // namespace

std::string json_string(std::string_view text)
{
    // Texts from the back end may carry bytes that are not UTF-8 (a title read off the player).
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PageBridge::PageBridge(commands::Dispatcher& dispatcher, PluginHost& plugins, Trusted trusted,
                       QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), plugins_(plugins), trusted_(std::move(trusted))
{}

void PageBridge::invoke(QVariant const& id, QString const& cmd, QVariant const& args)
{
    if (!trusted_()) {
        core::logger("sablo_desktop")
            ->warn("bridge call {} from a page that is not the app's, dropped", cmd.toStdString());
        return;
    }
    auto name = cmd.toStdString();
    core::logger("sablo_desktop")->debug("page call {}", name);
    auto text = args_text(args);
    // Refused here, before the shell or the dispatcher copies or prints it.
    try {
        commands::check_args_depth(name, text);
    } catch (commands::ArgumentError const& e) {
        answer(id, false, e.what());
        return;
    }
    if (is_plugin_call(name)) {
        auto const command = parse_plugin_command(name);
        if (!command) {
            answer(id, false, plugin_not_allowed(name));
            return;
        }
        plugins_.call(*command, text,
                      [this, id](bool ok, std::string const& payload) { answer(id, ok, payload); });
        return;
    }
    // The bridge is never deleted while the process runs, so the runtime thread may post to it.
    dispatcher_.dispatch(std::move(name), std::move(text), [this, id](commands::Reply reply) {
        QMetaObject::invokeMethod(
            this, [this, id, reply = std::move(reply)] { answer(id, reply.ok, reply.value); },
            Qt::QueuedConnection);
    });
}

void PageBridge::answer(QVariant const& id, bool ok, std::string const& payload)
{
    Q_EMIT reply(id, ok, QString::fromStdString(ok ? payload : json_string(payload)));
}

void PageBridge::post_event(std::string name, std::string payload_json)
{
    QMetaObject::invokeMethod(
        this,
        [this, name = std::move(name), payload = std::move(payload_json)] {
            Q_EMIT event(QString::fromStdString(name), QString::fromStdString(payload));
        },
        Qt::QueuedConnection);
}

}   // namespace sablo::desktop
