#include "run.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWebEngineProfile>
#include <QWidget>

#include "app_window.hpp"
#include "configuration.hpp"
#include "page_bridge.hpp"
#include "qt_translations.hpp"
#include "sablo/audio/audio_thread.hpp"
#include "sablo/commands/app_data_folder.hpp"
#include "sablo/commands/async_executor.hpp"
#include "sablo/commands/context.hpp"
#include "sablo/commands/dispatcher.hpp"
#include "sablo/commands/exit_gate.hpp"
#include "sablo/core/exit_signals.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/thread_name.hpp"
#include "scheme_handler.hpp"
#include "shell_plugins.hpp"
#include "shell_services.hpp"
#include "startup.hpp"
#include "tray.hpp"

namespace sablo::desktop {
namespace {

constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;
constexpr qint64 kStorageFlushMs = 500;
constexpr std::chrono::milliseconds kExitDeadline{800};

// The back end's exit gate, set before the event loop runs.
std::shared_ptr<commands::ExitGate> g_exit_gate;

// Until the event loop runs, a fatal message of the window system is a failed start (exit 101).
std::atomic<bool> g_running{false};

void flush_logs()
{
    spdlog::apply_all([](std::shared_ptr<spdlog::logger> const& l) { l->flush(); });
    std::fflush(stderr);
}

[[noreturn]] void fatal(std::string const& message)
{
    flush_logs();
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kExitFatal);
}

void qt_message(QtMsgType type, QMessageLogContext const&, QString const& message)
{
    auto const text = message.toStdString();
    if (type == QtFatalMsg) {
        if (!g_running.load()) fatal(fmt::format("error while running sablo application: {}", text));
        core::logger("sablo_desktop::qt")->critical("{}", text);
        flush_logs();
        std::abort();
    }
    auto const log = core::logger("sablo_desktop::qt");
    switch (type) {
        case QtDebugMsg:
            log->debug("{}", text);
            break;
        case QtInfoMsg:
            log->info("{}", text);
            break;
        case QtWarningMsg:
            log->warn("{}", text);
            break;
        default:
            log->error("{}", text);
            break;
    }
}

struct ContextJob {
    std::optional<AppContext> context;
};

void* create_context(void* arg)
{
    core::set_thread_name("context-creation");
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = build_app_context();
    } catch (...) {
        // Reported once the thread has been joined.
    }
    return nullptr;
}

// Built on a short-lived thread with an 8 MiB stack; what went wrong there is reported after the join.
AppContext build_context_on_thread()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    ContextJob job;
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, create_context, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
    rc = pthread_join(thread, nullptr);
    if (rc != 0) fatal(fmt::format("failed to join thread: {}", std::strerror(rc)));
    if (!job.context) fatal("the generated application context panicked during creation");
    return *job.context;
}

void request_exit(int code)
{
    static std::once_flag requested;
    std::call_once(requested, [code] {
        if (auto* window = main_window()) window->hide();
        // A batch under way ends at its next item, the item under way completed: cut off inside
        // a song stored again as a new copy, the player would keep both copies. The wait runs off
        // the event loop, which goes on serving the page's calls meanwhile.
        g_exit_gate->request_stop();
        std::thread([code, gate = g_exit_gate] {
            // a batch cut off at the bound ends the process with a status that says so
            int const status = gate->end_for_exit(
                std::chrono::steady_clock::now() + commands::ExitGate::kBatchEndBound, code);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
                Qt::QueuedConnection);
            // Nothing else on the way out may wait for the player: a device call can hold a
            // runtime thread until its time limit. The process ends by the deadline whatever is
            // still running, as an unplug would leave the player.
            std::this_thread::sleep_for(kExitDeadline);
            flush_logs();
            std::_Exit(status);
        }).detach();
    });
}

// A logout, a shutdown or a kill asks the exit that closing the window asks; the loop reads the
// signal's byte, as nothing else may run in its handler.
void quit_on_exit_signals(int signals, QObject* owner)
{
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(signals), QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        notifier->setEnabled(false);
        request_exit(kExitOk);
    });
}

// The setup hook: runs once the window exists, before the loop serves anything else.
void on_setup(commands::Context& context)
{
    try {
        context.audio = audio::start_audio_thread();
    } catch (std::system_error const& e) {
        fatal(e.what());
    }
    build_tray(TrayHandlers{show_main_window, request_exit});
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        core::logger("sablo_desktop")->info("no system tray host: the tray icon is not shown");
}

}   // namespace

void run(int argc, char** argv)
{
    auto const log_settings = log_settings_from(std::getenv("SABLO_LOG"), std::getenv("SABLO_LOG_STYLE"));
    core::install_log_filter(log_settings.filter, log_settings.style);
    auto const log = core::logger("sablo_desktop");
    // before any thread exists; one that comes before the loop runs is served once it does
    int const exit_signals = core::watch_exit_signals();
    if (exit_signals < 0) log->warn("exit signals not watched: {}", std::strerror(errno));

    try {
        commands::start_async_executor();
    } catch (std::exception const& e) {
        fatal(e.what());
    }

    // The scheme must be known before the application object exists.
    register_app_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (wants_software_scene(std::getenv("QT_QUICK_BACKEND"), has_render_node("/dev/dri"))) {
        qputenv("QT_QUICK_BACKEND", "software");
        if (wants_no_gl_integration(std::getenv("QT_XCB_GL_INTEGRATION"), true))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    // The web engine's processes inherit this. Its renderer allocates on a dozen threads; after
    // half an hour of heavy use glibc's arenas there held 28 MiB, against 5 MiB with two of them.
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX")) qputenv("MALLOC_ARENA_MAX", "2");
    qInstallMessageHandler(qt_message);

    // The back end's services outlive every window: they are never destroyed, so no runtime
    // thread can find them gone while the process ends.
    auto* events = new EventRelay;
    auto* tooltip = new TrayTooltipRelay;
    auto* context = new commands::Context(*events, *tooltip);
    g_exit_gate = context->state.exit_gate;
    auto* dispatcher = new commands::Dispatcher(*context);

    auto const app_context = build_context_on_thread();
    log->debug("application context: {} embedded files", app_context.asset_count);

    static int app_argc = argc;
    auto* app = new QApplication(app_argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(kProductName.data(), kProductName.size()));
    QCoreApplication::setApplicationVersion(
        QString::fromUtf8(app_context.version.data(), static_cast<qsizetype>(app_context.version.size())));
    QApplication::setQuitOnLastWindowClosed(false);
    if (!install_chinese_qt_translations(*app))
        log->warn("no Chinese translations of Qt (qt6-translations-l10n): Qt's dialogs read English");

    // without any home folder the web view's storage goes below the working folder
    auto const data_folder = commands::application_data_folder().value_or(
        commands::application_data_folder(commands::current_platform(), "", ""));
    auto* profile = create_profile(data_folder);

    auto* plugins = new ShellPlugins(request_exit);
    AppWindow* window = nullptr;
    auto* bridge = new PageBridge(*dispatcher, *plugins, [&window] {
        return window != nullptr && window->page() != nullptr && is_app_url(window->page()->url());
    });
    events->attach(bridge);
    window = new AppWindow(profile, bridge, request_exit);
    if (app_context.window->visible) window->show();

    try {
        on_setup(*context);
    } catch (std::exception const& e) {
        fatal(fmt::format("Failed to setup app: {}", e.what()));
    }

    if (exit_signals >= 0) quit_on_exit_signals(exit_signals, app);
    g_running.store(true);
    int const code = app->exec();
    log->debug("exit with code {}", code);

    // The page goes before its profile, and the loop runs a little longer, so the web engine writes
    // out local storage the page changed just before the exit. The rest (back-end threads, the
    // application object) ends with the process.
    delete window;
    window = nullptr;
    delete profile;
    QElapsedTimer storage_flush;
    storage_flush.start();
    while (storage_flush.elapsed() < kStorageFlushMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    flush_logs();
    std::_Exit(code);
}

}   // namespace sablo::desktop
