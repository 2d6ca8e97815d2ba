#pragma once

class QCoreApplication;

namespace sablo::desktop {

// Qt's own file and folder dialogs and message-box buttons read Chinese, as the page does,
// whatever the system's locale. False when Qt's translations are not installed (Debian:
// qt6-translations-l10n); the dialogs then read English.
bool install_chinese_qt_translations(QCoreApplication& app);

}   // namespace sablo::desktop
