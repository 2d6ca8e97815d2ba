#pragma once
#include <functional>
#include <string>

#include <QString>
#include <QStringList>

#include "page_bridge.hpp"

namespace sablo::desktop {

// The native open dialog's options as the page sends them ({multiple, directory, filters, title,
// defaultPath}, also wrapped in "options").
struct OpenDialogOptions {
    bool multiple = false;
    bool directory = false;
    QStringList name_filters;   // "MP3 (*.mp3)"
    QString title;
    QString default_path;
};

// Unknown or ill-typed keys read as their defaults: the dialog opens all the same.
OpenDialogOptions parse_open_dialog_options(std::string const& args_json);

// The window controls, the open dialog and the version, acting on the window "main".
class ShellPlugins final : public PluginHost {
public:
    explicit ShellPlugins(std::function<void(int code)> exit);
    void call(PluginCommand command, std::string const& args_json, Answer answer) override;

private:
    void open_dialog(std::string const& args_json, Answer answer);

    std::function<void(int)> exit_;
};

}   // namespace sablo::desktop
