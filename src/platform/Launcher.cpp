#include "platform/Launcher.h"

#include "platform/LauncherDetail.h"
#include "platform/ProcessRunner.h"

#include <QProcess>
#include <QStringList>
#include <thread>

namespace mis::platform {
namespace {

QStringList toArgs(const std::vector<std::string>& args) {
    QStringList out;
    for (const auto& a : args)
        out << QString::fromStdString(a);
    return out;
}

} // namespace

std::string RunResult::describe() const {
    switch (outcome) {
    case Outcome::NotStarted:
        return "not started";
    case Outcome::TimedOut:
        return "no end within the time allowed";
    case Outcome::Crashed:
        return "ended abnormally";
    case Outcome::Finished:
        break;
    }
    return "exit status " + std::to_string(exitCode);
}

// Every program the suite awaits runs through the one process runner: its own process group or
// job object (a program that does not end in time is killed with everything it started),
// output captured, the idle callback between polls and a hard time limit.
RunResult runHidden(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout, const IdleCallback& idle) {
    RunResult r;
    // A name the system does not have is not handed on: the system's own search would look in
    // the current folder and this program's folder.
    const std::string found = findProgram(program);
    if (found.empty())
        return r;
    auto runner = createProcessRunner();
    try {
        runner->start(found, args);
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
    const std::string found = findProgram(program);
    if (found.empty())
        return false;
    QProcess p;
    p.setProgram(QString::fromStdString(found));
    p.setArguments(toArgs(args));
    detail::prepareDetached(p);
    if (!workingFolder.empty())
        p.setWorkingDirectory(QString::fromStdString(workingFolder));
    return p.startDetached();
}

} // namespace mis::platform
