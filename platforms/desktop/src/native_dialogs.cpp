#include "native_dialogs.hpp"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <nlohmann/json.hpp>

namespace sablo::desktop {
namespace {

using nlohmann::json;
using Role = MessageButton::Role;

QString text_of(json const& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

std::string json_text(QString const& text)
{
    return json(text.toStdString()).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string json_paths(QStringList const& paths)
{
    auto list = json::array();
    for (auto const& path : paths)
        list.push_back(path.toStdString());
    return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

json options_object(std::string const& args_json)
{
    auto args = json::parse(args_json, nullptr, false);
    if (args.is_object() && args.contains("options") && args["options"].is_object()) args = args["options"];
    return args.is_object() ? args : json::object();
}

QString first_text(json const& args, std::initializer_list<char const*> keys)
{
    for (auto const* key : keys)
        if (auto const it = args.find(key); it != args.end() && it->is_string()) return text_of(*it);
    return {};
}

std::vector<MessageButton> standard_buttons(std::string_view set)
{
    if (set == "OkCancel") return {{Role::Ok, {}}, {Role::Cancel, {}}};
    if (set == "YesNo") return {{Role::Yes, {}}, {Role::No, {}}};
    if (set == "YesNoCancel") return {{Role::Yes, {}}, {Role::No, {}}, {Role::Cancel, {}}};
    return {{Role::Ok, {}}};
}

std::vector<MessageButton> custom_buttons(json const& spec)
{
    auto labels = [](json const& list, std::size_t count) {
        QStringList texts;
        if (list.is_array() && list.size() == count)
            for (auto const& item : list)
                texts << text_of(item);
        return texts;
    };
    if (auto const it = spec.find("OkCustom"); it != spec.end()) return {{Role::Ok, text_of(*it)}};
    if (auto const it = spec.find("OkCancelCustom"); it != spec.end())
        if (auto const texts = labels(*it, 2); !texts.isEmpty())
            return {{Role::Ok, texts[0]}, {Role::Cancel, texts[1]}};
    if (auto const it = spec.find("YesNoCancelCustom"); it != spec.end())
        if (auto const texts = labels(*it, 3); !texts.isEmpty())
            return {{Role::Yes, texts[0]}, {Role::No, texts[1]}, {Role::Cancel, texts[2]}};
    return {{Role::Ok, {}}};
}

QMessageBox::StandardButton standard_of(Role role)
{
    switch (role) {
        case Role::Ok:
            return QMessageBox::Ok;
        case Role::Cancel:
            return QMessageBox::Cancel;
        case Role::Yes:
            return QMessageBox::Yes;
        case Role::No:
            return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::ButtonRole button_role_of(Role role)
{
    switch (role) {
        case Role::Ok:
            return QMessageBox::AcceptRole;
        case Role::Cancel:
            return QMessageBox::RejectRole;
        case Role::Yes:
            return QMessageBox::YesRole;
        case Role::No:
            return QMessageBox::NoRole;
    }
    return QMessageBox::AcceptRole;
}

QFileDialog* file_dialog(OpenDialogOptions const& options, QWidget* parent)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!options.title.isEmpty()) dialog->setWindowTitle(options.title);
    if (!options.default_path.isEmpty()) {
        QFileInfo const info(options.default_path);
        if (info.isDir())
            dialog->setDirectory(options.default_path);
        else
            dialog->selectFile(options.default_path);
    }
    return dialog;
}

}   // namespace

QString MessageButton::answer() const
{
    if (!label.isEmpty()) return label;
    switch (role) {
        case Role::Ok:
            return QStringLiteral("Ok");
        case Role::Cancel:
            return QStringLiteral("Cancel");
        case Role::Yes:
            return QStringLiteral("Yes");
        case Role::No:
            return QStringLiteral("No");
    }
    return {};
}

std::size_t MessageDialogOptions::escape_index() const
{
    for (auto const wanted : {Role::Cancel, Role::No})
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].role == wanted) return i;
    return 0;
}

OpenDialogOptions parse_open_dialog_options(std::string const& args_json)
{
    OpenDialogOptions options;
    auto const args = options_object(args_json);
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

MessageDialogOptions parse_message_dialog_options(std::string const& args_json)
{
    MessageDialogOptions options;
    auto const args = options_object(args_json);
    options.title = first_text(args, {"title"});
    options.message = first_text(args, {"message"});
    auto const kind = first_text(args, {"kind"});
    if (kind == QLatin1String("warning"))
        options.kind = MessageKind::Warning;
    else if (kind == QLatin1String("error"))
        options.kind = MessageKind::Error;
    auto const buttons = args.find("buttons");
    if (buttons != args.end() && buttons->is_string()) {
        options.buttons = standard_buttons(buttons->get<std::string>());
    } else if (buttons != args.end() && buttons->is_object()) {
        options.buttons = custom_buttons(*buttons);
    } else {
        auto const ok = first_text(args, {"okLabel", "okButtonLabel"});
        auto const cancel = first_text(args, {"cancelLabel", "cancelButtonLabel"});
        options.buttons = {{Role::Ok, ok}};
        if (!cancel.isEmpty()) options.buttons.push_back({Role::Cancel, cancel});
    }
    return options;
}

void show_open_dialog(std::string const& args_json, QWidget* parent, PluginHost::Answer answer)
{
    auto const options = parse_open_dialog_options(args_json);
    auto* dialog = file_dialog(options, parent);
    if (options.directory) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!options.name_filters.isEmpty()) dialog->setNameFilters(options.name_filters);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, options, answer = std::move(answer)](int result) {
                         auto const files = dialog->selectedFiles();
                         if (result != QDialog::Accepted || files.isEmpty())
                             answer(true, "null");
                         else if (options.multiple)
                             answer(true, json_paths(files));
                         else
                             answer(true, json_text(files.front()));
                     });
    // Not modal on a nested loop: the page keeps running and the answer comes when the dialog closes.
    dialog->open();
}

void show_save_dialog(std::string const& args_json, QWidget* parent, PluginHost::Answer answer)
{
    auto const options = parse_open_dialog_options(args_json);
    auto* dialog = file_dialog(options, parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!options.name_filters.isEmpty()) dialog->setNameFilters(options.name_filters);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, answer = std::move(answer)](int result) {
                         auto const files = dialog->selectedFiles();
                         if (result != QDialog::Accepted || files.isEmpty())
                             answer(true, "null");
                         else
                             answer(true, json_text(files.front()));
                     });
    dialog->open();
}

void show_message_dialog(std::string const& args_json, QWidget* parent, PluginHost::Answer answer)
{
    auto const options = parse_message_dialog_options(args_json);
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(options.title);
    box->setText(options.message);
    box->setIcon(options.kind == MessageKind::Error     ? QMessageBox::Critical
                 : options.kind == MessageKind::Warning ? QMessageBox::Warning
                                                        : QMessageBox::Information);
    std::vector<QAbstractButton*> buttons;
    for (auto const& button : options.buttons) {
        if (button.label.isEmpty())
            buttons.push_back(box->addButton(standard_of(button.role)));
        else
            buttons.push_back(box->addButton(button.label, button_role_of(button.role)));
    }
    auto const escape = options.escape_index();
    box->setEscapeButton(buttons.at(escape));
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, buttons, options, escape, answer = std::move(answer)](int) {
                         auto chosen = escape;
                         for (std::size_t i = 0; i < buttons.size(); ++i)
                             if (buttons[i] == box->clickedButton()) chosen = i;
                         answer(true, json_text(options.buttons[chosen].answer()));
                     });
    box->open();
}

}   // namespace sablo::desktop
