/*
 * Carries out the page's plugin commands and reports back through the answer callback, or hands
 * that callback on to a dialog. The order of the checks matters: the version and the file-system
 * refusals need no window, the dialogs take the main window even when it is null, and the commands
 * after them are refused without one. In the window switch, a case that breaks reaches the shared
 * "null" answer at the end, while one that returns has already answered.
 */
#include "shell_plugins.hpp"

#include <QWidget>
#include <QWindow>
#include <nlohmann/json.hpp>

#include "configuration.hpp"
#include "fs_scope.hpp"
#include "sablo/core/log.hpp"
#include "tray.hpp"

namespace sablo::desktop {

ShellPlugins::ShellPlugins(std::function<void(int)> exit) : exit_(std::move(exit)) {}

void ShellPlugins::call(PluginCommand command, std::string const& args_json, Answer answer)
{
    if (command == PluginCommand::AppVersion) {
        // dump() adds the quotes that make the text a JSON string, so 0.1.0 is sent as "0.1.0".
        answer(true, nlohmann::json(std::string(kVersion)).dump());
        return;
    }
    if (is_fs_command(command)) {
        answer(false, fs_scope_refusal(command, args_json));
        return;
    }
    switch (command) {
        case PluginCommand::DialogOpen:
            // The callback is moved into the dialog, so this path must return without touching it
            // again.
            show_open_dialog(args_json, main_window(), std::move(answer));
            return;
        case PluginCommand::DialogSave:
            show_save_dialog(args_json, main_window(), std::move(answer));
            return;
        case PluginCommand::DialogMessage:
            show_message_dialog(args_json, main_window(), std::move(answer));
            return;
        default:
            break;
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
            // Masking one bit keeps the others: a window that is both minimised and maximised
            // stays maximised when it is unminimised below.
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
            // Answered before exit_ runs, because the process may be gone once it has.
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
        default:
            break;
    }
    answer(true, "null");
}

}   // namespace sablo::desktop
