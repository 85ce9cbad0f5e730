/*
 * Drives the modem simulator executable as a child process and reads the lines it prints. launch()
 * starts it; start() and startPool() then read its first lines through nextLine() to learn the
 * device name or the pool's links. control() writes one command line and reads one answer line.
 * stop() closes the child's input and waits, falling back to kill().
 */
#include "sms/peers/SimulatorProcess.h"

#include <QElapsedTimer>
#include <cstdlib>
#include <stdexcept>

namespace mis::test {

void SimulatorProcess::launch(const QStringList& arguments) {
    const char* dist = std::getenv("MIS_DIST_DIR");
    if (!dist)
        throw std::runtime_error("MIS_DIST_DIR is not set");
    m_process.start(QString::fromUtf8(dist) + "/modemsim", arguments);
    if (!m_process.waitForStarted(5000))
        throw std::runtime_error("modemsim does not start");
}

namespace {

// The next line the simulator prints, waiting up to 5 s for it; empty if none comes.
QString nextLine(QProcess& process) {
    QElapsedTimer clock;
    clock.start();
    // Stops early when the simulator exits, so a dead process does not cost the full 5 s wait.
    while (!process.canReadLine() && clock.elapsed() < 5000 && process.state() == QProcess::Running)
        process.waitForReadyRead(100);
    return QString::fromUtf8(process.readLine()).trimmed();
}

} // namespace

std::string SimulatorProcess::start(const std::string& logPath, const std::vector<std::string>& options) {
    QStringList arguments{"--log", QString::fromStdString(logPath)};
    for (const std::string& o : options)
        arguments << QString::fromStdString(o);
    launch(arguments);
    const QString first = nextLine(m_process);
    if (!first.startsWith("modemsim: "))
        throw std::runtime_error("modemsim said: " + first.toStdString());
    // mid(10) drops the 10 characters of "modemsim: ", e.g. "modemsim: /tmp/link" gives
    // "/tmp/link".
    return first.mid(10).toStdString();
}

std::vector<std::string> SimulatorProcess::startPool(int count, const std::string& dir,
                                                     const std::string& logDir,
                                                     const std::vector<std::string>& options) {
    QStringList arguments{"--pool",    QString::number(count),        "--dir", QString::fromStdString(dir),
                          "--log-dir", QString::fromStdString(logDir)};
    for (const std::string& o : options)
        arguments << QString::fromStdString(o);
    launch(arguments);
    // "modemsim: LINK -> DEVICE" for each modem, then "ready".
    std::vector<std::string> links;
    // A timeout gives an empty line, which fails the prefix check and throws, so the loop ends
    // only at "ready" or on an exception.
    for (QString line = nextLine(m_process); line != "ready"; line = nextLine(m_process)) {
        const qsizetype arrow = line.indexOf(" -> ");
        if (!line.startsWith("modemsim: ") || arrow < 0)
            throw std::runtime_error("modemsim said: " + line.toStdString() + " " +
                                     m_process.readAllStandardError().toStdString());
        // For "modemsim: /d/COM1 -> /dev/pts/3" the arrow is at index 17, so mid(10, 7) yields
        // "/d/COM1".
        links.push_back(line.mid(10, arrow - 10).toStdString());
    }
    return links;
}

std::string SimulatorProcess::control(const std::string& line) {
    m_process.write((line + "\n").c_str());
    QElapsedTimer clock;
    clock.start();
    // Unlike nextLine, this does not watch the process state; with no answer within 3 s the result
    // is an empty string.
    while (!m_process.canReadLine() && clock.elapsed() < 3000)
        m_process.waitForReadyRead(100);
    return QString::fromUtf8(m_process.readLine()).trimmed().toStdString();
}

void SimulatorProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000))
        kill();
}

void SimulatorProcess::kill() {
    m_process.kill();
    m_process.waitForFinished(3000);
}

} // namespace mis::test
