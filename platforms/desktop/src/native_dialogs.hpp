#pragma once
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "page_bridge.hpp"

class QWidget;

// The dialog plugin's native dialogs: open, save and the message box behind message, ask and
// confirm. Each opens without a nested event loop and answers when it closes.
namespace sablo::desktop {

// The file dialogs' options as the page sends them ({multiple, directory, filters, title,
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

enum class MessageKind { Info, Warning, Error };

struct MessageButton {
    enum class Role { Ok, Cancel, Yes, No };
    Role role;
    QString label;   // empty: the standard text of the role

    // What the page is answered when this button is chosen: the label if it has one, else the
    // role's name ("Ok", "Cancel", "Yes", "No").
    QString answer() const;
};

// {title, message, kind, buttons} where buttons is "Ok", "OkCancel", "YesNo", "YesNoCancel",
// {"OkCustom": label}, {"OkCancelCustom": [ok, cancel]} or {"YesNoCancelCustom": [yes, no, cancel]};
// okLabel and cancelLabel (or okButtonLabel, cancelButtonLabel) stand in for buttons when it is
// absent. Without any of these the box has one "Ok".
struct MessageDialogOptions {
    QString title;
    QString message;
    MessageKind kind = MessageKind::Info;
    std::vector<MessageButton> buttons;

    // The button that Escape or closing the box chooses: Cancel, else No, else the first.
    std::size_t escape_index() const;
};

MessageDialogOptions parse_message_dialog_options(std::string const& args_json);

// answer(true, JSON): null when cancelled, else a path (save; open without multiple) or a list of
// paths (open with multiple).
void show_open_dialog(std::string const& args_json, QWidget* parent, PluginHost::Answer answer);
void show_save_dialog(std::string const& args_json, QWidget* parent, PluginHost::Answer answer);

// answer(true, JSON text): the chosen button's answer.
void show_message_dialog(std::string const& args_json, QWidget* parent, PluginHost::Answer answer);

}   // namespace sablo::desktop
