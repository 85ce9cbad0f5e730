#include "platform/Launcher.h"

#include "platform/Environment.h"
#include "platform/LauncherDetail.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WinApi.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace mis::platform {
namespace {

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
    const QString ext = QString::fromStdString(environment("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD"));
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
    // CreateProcess, ShellExecute and the command interpreter search the program's own folder
    // and the current folder before the system's: a name without a folder is taken from the
    // system folder alone.
    const bool hasFolder = n.contains('/') || n.contains('\\') || n.contains(':');
    const QString base =
        hasFolder ? n : QString::fromStdWString(win32::systemFolder()) + QLatin1Char('\\') + n;
    for (const QString& suffix : executableSuffixes()) {
        if (!suffix.isEmpty() && base.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        const QFileInfo fi(base + suffix);
        if (isProgramFile(fi))
            return QDir::toNativeSeparators(fi.absoluteFilePath()).toStdString();
    }
    return {};
}

namespace detail {

void prepareDetached(QProcess&) {}

} // namespace detail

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

// The handle is never closed here: the system closes it when the process ends. Other processes
// may read the file but not delete it until then.
bool holdUntilExit(const std::string& path) {
    HANDLE h = ::CreateFileW(
        win32::wide(QDir::toNativeSeparators(QString::fromStdString(path)).toStdString()).c_str(),
        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
        nullptr);
    return h != INVALID_HANDLE_VALUE;
}

} // namespace mis::platform
