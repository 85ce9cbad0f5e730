/*
 * Runs the built service executable as a child process for tests, plus two helpers: a one-shot
 * command runner and a polling wait. The constructor fixes the child's environment before start()
 * launches it. output() gathers the merged standard output and error into a buffer that grows
 * across calls, and stop() and the destructor end the child. waitFor and output pump the Qt event
 * loop, so pending process output is read while a test waits.
 */
#include "sms/peers/ServiceProcess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdlib>
#include <stdexcept>

namespace mis::test {
namespace {

// Starts from the test process's own environment, so variables such as MIS_DIST_DIR reach the
// child; a name in vars replaces the inherited value.
QProcessEnvironment environmentWith(const std::map<std::string, std::string>& vars) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : vars)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    return env;
}

} // namespace

// emplace never overwrites a key the caller already set, so the given environment wins over each
// default below, as the header promises.
ServiceProcess::ServiceProcess(unsigned dbPort, std::map<std::string, std::string> environment) {
    environment.emplace("MIS_DB_PORT", std::to_string(dbPort));
    environment.emplace("MIS_SMS_TIMER_SCALE", "0.05");
    environment.emplace("MIS_SMS_CONFIG_MS", "200");
    environment.emplace("MIS_SMS_FIRST_PASS_MS", "300");
    environment.emplace("MIS_SMS_SPOOL", m_spoolDir.filePath("RecvSMS.spool").toStdString());
    // Never the installation folder's journal: services of other tests would read its rows.
    environment.emplace("MIS_SMS_JOURNAL", m_spoolDir.filePath("SendSMS.journal").toStdString());
    m_process.setProcessEnvironment(environmentWith(environment));
    // Standard error joins standard output, so readAll() in output() returns both.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ServiceProcess::~ServiceProcess() {
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::string ServiceProcess::program() {
    const char* dist = std::getenv("MIS_DIST_DIR");
    if (!dist)
        throw std::runtime_error("MIS_DIST_DIR is not set (ctest sets it)");
    return std::string(dist) + "/TorvanixSMS";
}

void ServiceProcess::start() {
    m_process.start(QString::fromStdString(program()), {});
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("cannot start " + program());
}

void ServiceProcess::kill() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

int ServiceProcess::stop(std::chrono::milliseconds timeout) {
    m_process.terminate();
    // A timeout leaves the process running and returns -1; the destructor kills it later if it is
    // still alive.
    if (!m_process.waitForFinished(static_cast<int>(timeout.count())))
        return -1;
    // Collects what the process wrote up to its end before the result is returned, so a later
    // output() still holds it.
    output();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

std::string ServiceProcess::output() {
    QCoreApplication::processEvents();
    m_output += m_process.readAll().toStdString();
    return m_output;
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, std::string& output) {
    QProcess p;
    p.setProcessEnvironment(environmentWith(environment));
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args;
    for (const auto& a : arguments)
        args << QString::fromStdString(a);
    p.start(QString::fromStdString(program), args);
    // A command that runs past 30 s is killed, and whatever it printed until then is still
    // returned in output.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        output = p.readAll().toStdString();
        return -1;
    }
    output = p.readAll().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Lets the QProcess objects of this thread drain their pipes meanwhile.
        QCoreApplication::processEvents();
        // The condition is tested before the deadline is checked, so even a zero timeout tests it
        // once.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QThread::msleep(50);
    }
}

} // namespace mis::test
