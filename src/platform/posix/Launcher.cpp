#include "platform/Launcher.h"

#include "platform/ProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <thread>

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

// Every program the suite awaits runs through the one process runner: its own process group
// (a program that does not end in time is killed with everything it started), output captured,
// the idle callback between polls and a hard time limit.
RunResult runHidden(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout, const IdleCallback& idle) {
    RunResult r;
    const std::string found = findProgram(program);
    auto runner = createProcessRunner();
    try {
        runner->start(found.empty() ? program : found, args);
    } catch (const std::exception&) {
        r.outcome = RunResult::Outcome::NotStarted;
        return r;
    }
    const int pollMs = idle ? 50 : 200;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto drain = [&] {
        if (runner->outputEnded())
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        else if (runner->waitForOutput(pollMs))
            r.output += runner->readAvailable();
    };
    while (!runner->isFinished()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            runner->kill();
            runner->waitForFinished();
            r.output += runner->readAvailable();
            r.outcome = RunResult::Outcome::TimedOut;
            return r;
        }
        drain();
        if (idle)
            idle();
    }
    // What is left in the pipe, for a moment only: a program it started to run on in the
    // background may hold the pipe open for as long as it lives.
    for (int i = 0; i < 20 && !runner->outputEnded(); ++i)
        if (runner->waitForOutput(50))
            r.output += runner->readAvailable();
    if (runner->endedBySignal()) {
        r.outcome = RunResult::Outcome::Crashed;
        return r;
    }
    r.outcome = RunResult::Outcome::Finished;
    r.exitCode = runner->exitStatus();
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
