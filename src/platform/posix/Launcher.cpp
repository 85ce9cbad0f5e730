#include "platform/Launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace mis::platform {
namespace {

QStringList toArgs(const std::vector<std::string>& args) {
    QStringList out;
    for (const auto& a : args)
        out << QString::fromStdString(a);
    return out;
}

QString resolved(const std::string& program) {
    std::string found = findProgram(program);
    return QString::fromStdString(found.empty() ? program : found);
}

} // namespace

std::string findProgram(const std::string& name) {
    const QString n = QString::fromStdString(name);
    if (n.isEmpty())
        return {};
    if (n.contains('/')) {
        QFileInfo fi(n);
        return fi.isFile() && fi.isExecutable() ? name : std::string();
    }
    QFileInfo here(QDir::current(), n);
    if (here.isFile() && here.isExecutable())
        return here.absoluteFilePath().toStdString();
    return QStandardPaths::findExecutable(n).toStdString();
}

RunResult runHidden(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout, const IdleCallback& idle) {
    RunResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(resolved(program), toArgs(args));
    if (!p.waitForStarted(10000)) {
        r.outcome = RunResult::Outcome::NotStarted;
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool finished = false;
    for (;;) {
        if (p.waitForFinished(idle ? 50 : 250)) {
            finished = true;
            break;
        }
        if (p.state() == QProcess::NotRunning) {
            finished = true;
            break;
        }
        if (idle)
            idle();
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    r.output = p.readAll().toStdString();
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
        r.outcome = RunResult::Outcome::TimedOut;
        return r;
    }
    if (p.exitStatus() == QProcess::CrashExit) {
        r.outcome = RunResult::Outcome::Crashed;
        return r;
    }
    r.outcome = RunResult::Outcome::Finished;
    r.exitCode = p.exitCode();
    return r;
}

bool startDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingFolder) {
    QProcess p;
    p.setProgram(resolved(program));
    p.setArguments(toArgs(args));
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!workingFolder.empty())
        p.setWorkingDirectory(QString::fromStdString(workingFolder));
    return p.startDetached();
}

bool startScriptDetached(const std::string& scriptPath, const std::string& workingFolder) {
    // nice(1) lowers the priority and then runs the interpreter; without it, the script runs all the same.
    if (!findProgram("nice").empty())
        return startDetached("nice", {"-n", "19", "/bin/sh", scriptPath}, workingFolder);
    return startDetached("/bin/sh", {scriptPath}, workingFolder);
}

} // namespace mis::platform
