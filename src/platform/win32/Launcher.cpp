#include "platform/Launcher.h"

#include "platform/win32/CommandLine.h"
#include "platform/win32/WinApi.h"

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

// No console window for a console program, whatever this process has; priority as asked.
void hide(QProcess& p, DWORD priorityClass = 0) {
    p.setCreateProcessArgumentsModifier([priorityClass](QProcess::CreateProcessArguments* a) {
        a->flags &= ~static_cast<DWORD>(CREATE_NEW_CONSOLE);
        a->flags |= CREATE_NO_WINDOW | priorityClass;
        a->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        a->startupInfo->wShowWindow = SW_HIDE;
    });
}

// The suffixes the shell tries for a name without one (%PATHEXT%).
QStringList executableSuffixes() {
    QStringList out{QString()};
    const QString ext = qEnvironmentVariable("PATHEXT", ".COM;.EXE;.BAT;.CMD");
    for (const QString& e : ext.split(';', Qt::SkipEmptyParts))
        out << e.toLower();
    return out;
}

bool isProgramFile(const QFileInfo& fi) {
    return fi.isFile() && fi.isExecutable();
}

} // namespace

std::string findProgram(const std::string& name) {
    const QString n = QString::fromStdString(name);
    if (n.isEmpty())
        return {};
    const bool hasFolder = n.contains('/') || n.contains('\\') || n.contains(':');
    for (const QString& suffix : executableSuffixes()) {
        if (!suffix.isEmpty() && n.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        QFileInfo fi = hasFolder ? QFileInfo(n + suffix) : QFileInfo(QDir::current(), n + suffix);
        if (isProgramFile(fi))
            return QDir::toNativeSeparators(fi.absoluteFilePath()).toStdString();
    }
    if (hasFolder)
        return {};
    return QDir::toNativeSeparators(QStandardPaths::findExecutable(n)).toStdString();
}

RunResult runHidden(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds timeout, const IdleCallback& idle) {
    RunResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    hide(p);
    p.start(resolved(program), toArgs(args));
    if (!p.waitForStarted(10000)) {
        r.outcome = RunResult::Outcome::NotStarted;
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool finished = false;
    for (;;) {
        if (p.waitForFinished(idle ? 50 : 250) || p.state() == QProcess::NotRunning) {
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
    if (!workingFolder.empty())
        p.setWorkingDirectory(QString::fromStdString(workingFolder));
    return p.startDetached();
}

// The interpreter's own quoting rules, not the C runtime's, decide how it reads its command
// line, so the arguments go in as written (native arguments).
bool startScriptDetached(const std::string& scriptPath, const std::string& workingFolder) {
    QProcess p;
    p.setProgram(QString::fromStdWString(win32::commandInterpreter()));
    p.setNativeArguments(QString::fromStdWString(
        win32::batchArguments(QDir::toNativeSeparators(QString::fromStdString(scriptPath)).toStdWString())));
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    hide(p, IDLE_PRIORITY_CLASS);
    if (!workingFolder.empty())
        p.setWorkingDirectory(QString::fromStdString(workingFolder));
    return p.startDetached();
}

} // namespace mis::platform
