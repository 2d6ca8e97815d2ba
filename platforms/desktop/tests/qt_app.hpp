#pragma once
#include <chrono>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>

namespace sablo::test {

// One application object for the whole test binary, on the offscreen platform unless the
// environment picks another.
inline QApplication& qt_app()
{
    static int argc = 1;
    static char name[] = "sablo-desktop-tests";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// Runs the Qt event loop until done() holds or the time is up; answers done().
inline bool process_events_until(std::function<bool()> const& done,
                                 std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}   // namespace sablo::test
