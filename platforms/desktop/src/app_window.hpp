#pragma once
#include <filesystem>
#include <functional>

#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

namespace sablo::desktop {

class PageBridge;

// The named, persistent profile: local storage survives restarts only in one of these.
QWebEngineProfile* create_profile(std::filesystem::path const& data_folder);

// Keeps the page on the app's own origin: every other navigation and every new window is refused.
class AppPage final : public QWebEnginePage {
    Q_OBJECT
public:
    AppPage(QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(QUrl const& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, QString const& message, int line,
                                  QString const& source) override;
};

// The window "main": frameless and transparent, the page drawing everything. Its close request,
// resizes and file drags go to the page as events.
class AppWindow final : public QWebEngineView {
    Q_OBJECT
public:
    AppWindow(QWebEngineProfile* profile, PageBridge* bridge, std::function<void(int code)> exit);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void send(char const* name, std::string payload_json);

    PageBridge* bridge_;
    std::function<void(int)> exit_;
    bool dragging_files_ = false;
};

}   // namespace sablo::desktop
