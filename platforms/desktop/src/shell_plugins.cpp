#include "shell_plugins.hpp"

#include <QFileDialog>
#include <QWidget>
#include <QWindow>
#include <nlohmann/json.hpp>

#include "configuration.hpp"
#include "sablo/core/log.hpp"
#include "tray.hpp"

namespace sablo::desktop {
namespace {

using nlohmann::json;

QString text_of(json const& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

std::string json_path(QString const& path)
{
    return json(path.toStdString()).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string json_paths(QStringList const& paths)
{
    auto list = json::array();
    for (auto const& path : paths)
        list.push_back(path.toStdString());
    return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

}   // namespace

OpenDialogOptions parse_open_dialog_options(std::string const& args_json)
{
    OpenDialogOptions options;
    auto args = json::parse(args_json, nullptr, false);
    if (args.is_object() && args.contains("options") && args["options"].is_object()) args = args["options"];
    if (!args.is_object()) return options;
    if (auto const it = args.find("multiple"); it != args.end() && it->is_boolean())
        options.multiple = it->get<bool>();
    if (auto const it = args.find("directory"); it != args.end() && it->is_boolean())
        options.directory = it->get<bool>();
    if (auto const it = args.find("title"); it != args.end()) options.title = text_of(*it);
    if (auto const it = args.find("defaultPath"); it != args.end()) options.default_path = text_of(*it);
    if (auto const it = args.find("filters"); it != args.end() && it->is_array()) {
        for (auto const& filter : *it) {
            if (!filter.is_object()) continue;
            QStringList patterns;
            if (auto const exts = filter.find("extensions"); exts != filter.end() && exts->is_array())
                for (auto const& ext : *exts)
                    if (ext.is_string())
                        patterns << (ext.get<std::string>() == "*" ? QStringLiteral("*")
                                                                   : "*." + text_of(ext));
            if (patterns.isEmpty()) continue;
            auto name = filter.contains("name") ? text_of(filter["name"]) : QString();
            options.name_filters << (name.isEmpty() ? patterns.join(' ')
                                                    : name + " (" + patterns.join(' ') + ")");
        }
    }
    return options;
}

ShellPlugins::ShellPlugins(std::function<void(int)> exit) : exit_(std::move(exit)) {}

void ShellPlugins::call(PluginCommand command, std::string const& args_json, Answer answer)
{
    if (command == PluginCommand::AppVersion) {
        answer(true, json(std::string(kVersion)).dump());
        return;
    }
    if (command == PluginCommand::DialogOpen) {
        open_dialog(args_json, std::move(answer));
        return;
    }
    auto* window = main_window();
    if (window == nullptr) {
        answer(false, "window not found");
        return;
    }
    auto const state = window->windowState();
    switch (command) {
        case PluginCommand::WindowMinimize:
            window->showMinimized();
            break;
        case PluginCommand::WindowMaximize:
            window->showMaximized();
            break;
        case PluginCommand::WindowUnmaximize:
            window->setWindowState(state & ~Qt::WindowMaximized);
            break;
        case PluginCommand::WindowUnminimize:
            window->setWindowState(state & ~Qt::WindowMinimized);
            window->show();
            break;
        case PluginCommand::WindowToggleMaximize:
            window->setWindowState(state ^ Qt::WindowMaximized);
            break;
        case PluginCommand::WindowIsMaximized:
            answer(true, window->isMaximized() ? "true" : "false");
            return;
        case PluginCommand::WindowClose:
            // A close request like the window manager's: the window's close handler ends the process.
            answer(true, "null");
            window->close();
            return;
        case PluginCommand::WindowDestroy:
            answer(true, "null");
            exit_(kExitOk);
            return;
        case PluginCommand::WindowSetFocus:
            show_main_window();
            break;
        case PluginCommand::WindowStartDragging:
            // Runs while the page's mouse button is still down; without a window manager it cannot move.
            if (auto* handle = window->windowHandle(); handle == nullptr || !handle->startSystemMove())
                core::logger("sablo_desktop")->debug("start_dragging: the window system refused the move");
            break;
        case PluginCommand::DialogOpen:
        case PluginCommand::AppVersion:
            break;
    }
    answer(true, "null");
}

void ShellPlugins::open_dialog(std::string const& args_json, Answer answer)
{
    auto const options = parse_open_dialog_options(args_json);
    // Not modal on a nested loop: the page keeps running and the answer comes when the dialog closes.
    auto* dialog = new QFileDialog(main_window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!options.title.isEmpty()) dialog->setWindowTitle(options.title);
    if (!options.default_path.isEmpty()) {
        QFileInfo const info(options.default_path);
        if (info.isDir())
            dialog->setDirectory(options.default_path);
        else
            dialog->selectFile(options.default_path);
    }
    if (options.directory) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!options.name_filters.isEmpty()) dialog->setNameFilters(options.name_filters);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, options, answer](int result) {
        auto const files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty())
            answer(true, "null");
        else if (options.multiple)
            answer(true, json_paths(files));
        else
            answer(true, json_path(files.front()));
    });
    dialog->open();
}

}   // namespace sablo::desktop
