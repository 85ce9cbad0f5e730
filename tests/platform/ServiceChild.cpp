// A service for the service host test: writes "started" into the file named by its first
// argument once it runs, "stopping" when the service manager asks it to stop and "stopped" when
// it has. The second argument is how long its stop takes in seconds (default 0), the third the
// longest stop it announces (default: the host's).
#include "platform/ServiceHost.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace {

void append(const QString& path, const char* line) {
    QFile f(path);
    if (f.open(QIODevice::Append))
        f.write(QByteArray(line) + "\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString log = app.arguments().value(1);
    const int stopSeconds = app.arguments().value(2, "0").toInt();
    const int stopLimit = app.arguments().value(3, "240").toInt();
    return mis::platform::runService(
        "MisTestService", [&] { append(log, "started"); },
        [&] {
            append(log, "stopping");
            QTimer::singleShot(stopSeconds * 1000, [&] {
                append(log, "stopped");
                QCoreApplication::quit();
            });
        },
        std::chrono::seconds(stopLimit));
}
