// A service for the service host test: writes "started" into the file named by its argument
// once it runs, and "stopped" when the service manager stops it.
#include "platform/ServiceHost.h"

#include <QCoreApplication>
#include <QFile>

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
    return mis::platform::runService(
        "MisTestService", [&] { append(log, "started"); },
        [&] {
            append(log, "stopped");
            QCoreApplication::quit();
        });
}
