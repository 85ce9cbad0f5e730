#pragma once
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace mis::test {

// The one QApplication of a GUI test process (offscreen platform, set by the test runner).
inline QApplication& guiApp() {
    static int argc = 1;
    static char name[] = "gui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

// Processes events until cond holds or timeoutMs passes; returns cond's last value.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace mis::test
