#include "app_window.hpp"

#include <malloc.h>

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <nlohmann/json.hpp>

#include "configuration.hpp"
#include "external_link.hpp"
#include "page_bridge.hpp"
#include "sablo/core/log.hpp"
#include "scheme_handler.hpp"
#include "tray.hpp"

namespace sablo::desktop {
namespace {

using nlohmann::json;

QString qt_text(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString path_text(std::filesystem::path const& path)
{
    return QString::fromStdString(path.string());
}

// The channel's client script goes into the page's own world, so the page's bridge module finds
// QWebChannel and qt.webChannelTransport as globals.
QWebEngineScript web_channel_script()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (file.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(file.readAll());
    else
        core::logger("sablo_desktop")->error("qwebchannel.js is missing from the Qt resources");
    QWebEngineScript script;
    script.setName(QStringLiteral("qwebchannel"));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

QStringList local_paths(QMimeData const* data)
{
    QStringList paths;
    if (data == nullptr) return paths;
    for (auto const& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

json position_of(QPointF point, qreal ratio)
{
    return {{"x", qRound(point.x() * ratio)}, {"y", qRound(point.y() * ratio)}};
}

json paths_of(QStringList const& paths)
{
    auto list = json::array();
    for (auto const& path : paths)
        list.push_back(path.toStdString());
    return list;
}

std::string dump(json const& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}   // namespace

QWebEngineProfile* create_profile(std::filesystem::path const& data_folder)
{
    auto* profile = new QWebEngineProfile(QStringLiteral("sablo"));
    profile->setPersistentStoragePath(path_text(data_folder / "webview"));
    profile->setCachePath(path_text(data_folder / "webview-cache"));
    // Every file is compiled in; a disk cache would only duplicate it.
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->installUrlSchemeHandler(QByteArray(kAppScheme.data(), static_cast<qsizetype>(kAppScheme.size())),
                                     new AssetSchemeHandler(profile));
    return profile;
}

AppPage::AppPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    scripts().insert(web_channel_script());
    setBackgroundColor(Qt::transparent);
    // Dropped files are the page's to handle; the view must not open them.
    settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // The page opens no windows of its own; any that is asked for is refused in createWindow.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // A dead renderer leaves the view black for good; the back end keeps its state, and the
    // reloaded page's start-up check finds an open player again.
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int code) {
                if (status == NormalTerminationStatus) return;
                core::logger("sablo_desktop")
                    ->warn("the page's renderer ended (status {}, code {}): reloading",
                           static_cast<int>(status), code);
                // Not from inside the engine's own notification.
                QMetaObject::invokeMethod(
                    this, [this] { triggerAction(QWebEnginePage::Reload); }, Qt::QueuedConnection);
            });
}

bool AppPage::acceptNavigationRequest(QUrl const& url, NavigationType type, bool is_main_frame)
{
    if (is_app_url(url)) return true;
    if (type == NavigationTypeLinkClicked && is_main_frame && is_web_link(url)) {
        core::logger("sablo_desktop")->info("opening {} in the system browser", url.toString().toStdString());
        QDesktopServices::openUrl(url);
        return false;
    }
    core::logger("sablo_desktop")
        ->warn("navigation to {} refused ({})", url.toString().toStdString(),
               is_main_frame ? "page" : "frame");
    return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType)
{
    return nullptr;
}

void AppPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, QString const& message, int line,
                                       QString const& source)
{
    auto const log = core::logger("sablo_desktop::page");
    auto const text = message.toStdString();
    auto const where = source.toStdString();
    if (level == ErrorMessageLevel)
        log->warn("{} ({}:{})", text, where, line);
    else
        log->debug("{} ({}:{})", text, where, line);
}

AppWindow::AppWindow(QWebEngineProfile* profile, PageBridge* bridge, std::function<void(int)> exit)
    : bridge_(bridge), exit_(std::move(exit))
{
    auto const& config = kMainWindow;
    setObjectName(qt_text(config.label));
    setWindowTitle(qt_text(config.title));
    setWindowIcon(QIcon(QPixmap::fromImage(default_icon_image())));
    setWindowFlag(Qt::FramelessWindowHint, !config.decorations);
    // Where the page draws nothing the desktop shows through (with a compositing window manager).
    setAttribute(Qt::WA_TranslucentBackground, config.transparent);
    resize(config.inner_size.width, config.inner_size.height);
    setMinimumSize(config.minimum_inner_size.width, config.minimum_inner_size.height);
    setAcceptDrops(config.file_drop);

    auto* page = new AppPage(profile, this);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("sablo"), bridge);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    setPage(page);
    // Serving the page's files (the font above all) leaves megabytes of freed buffers in the heap;
    // once it has loaded they go back to the system.
    connect(page, &QWebEnginePage::loadFinished, this, [] { malloc_trim(0); });

    QUrl url(qt_text(kAppOrigin));
    url.setPath(qt_text(config.page));
    load(url);
}

void AppWindow::send(char const* name, std::string payload_json)
{
    bridge_->post_event(name, std::move(payload_json));
}

void AppWindow::closeEvent(QCloseEvent* event)
{
    // Whatever the page makes of it, a close request ends the application.
    Q_EMIT bridge_->event(QStringLiteral("window-close-requested"), QStringLiteral("null"));
    event->accept();
    exit_(kExitOk);
}

void AppWindow::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    auto const ratio = devicePixelRatioF();
    send("window-resized", dump({{"width", qRound(width() * ratio)}, {"height", qRound(height() * ratio)}}));
}

void AppWindow::dragEnterEvent(QDragEnterEvent* event)
{
    QWebEngineView::dragEnterEvent(event);
    auto const paths = local_paths(event->mimeData());
    dragging_files_ = !paths.isEmpty();
    if (!dragging_files_) return;
    // Taken even where the page does not take it, so the drop reaches this window.
    event->acceptProposedAction();
    send("drag-enter", dump({{"paths", paths_of(paths)},
                             {"position", position_of(event->position(), devicePixelRatioF())}}));
}

void AppWindow::dragMoveEvent(QDragMoveEvent* event)
{
    QWebEngineView::dragMoveEvent(event);
    if (!dragging_files_) return;
    event->acceptProposedAction();
    send("drag-over", dump({{"position", position_of(event->position(), devicePixelRatioF())}}));
}

void AppWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWebEngineView::dragLeaveEvent(event);
    if (!dragging_files_) return;
    dragging_files_ = false;
    send("drag-leave", "null");
}

void AppWindow::dropEvent(QDropEvent* event)
{
    QWebEngineView::dropEvent(event);
    auto const paths = local_paths(event->mimeData());
    if (!dragging_files_ && paths.isEmpty()) return;
    dragging_files_ = false;
    event->acceptProposedAction();
    send("drag-drop", dump({{"paths", paths_of(paths)},
                            {"position", position_of(event->position(), devicePixelRatioF())}}));
}

}   // namespace sablo::desktop
