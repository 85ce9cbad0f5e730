#include "sms/peers/SimulatorProcess.h"

#include <QElapsedTimer>
#include <cstdlib>
#include <stdexcept>

namespace mis::test {

std::string SimulatorProcess::start(const std::string& logPath, const std::vector<std::string>& options) {
    const char* dist = std::getenv("MIS_DIST_DIR");
    if (!dist)
        throw std::runtime_error("MIS_DIST_DIR is not set");
    QStringList arguments{"--log", QString::fromStdString(logPath)};
    for (const std::string& o : options)
        arguments << QString::fromStdString(o);
    m_process.start(QString::fromUtf8(dist) + "/modemsim", arguments);
    if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(5000))
        throw std::runtime_error("modemsim does not start");
    const QString first = QString::fromUtf8(m_process.readLine()).trimmed();
    if (!first.startsWith("modemsim: "))
        throw std::runtime_error("modemsim said: " + first.toStdString());
    return first.mid(10).toStdString();
}

std::string SimulatorProcess::control(const std::string& line) {
    m_process.write((line + "\n").c_str());
    QElapsedTimer clock;
    clock.start();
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
