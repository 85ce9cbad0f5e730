#include "platform/Launcher.h"

#include "platform/LauncherDetail.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace mis::platform {

namespace detail {

// A detached program has nobody to read from or write to.
void prepareDetached(QProcess& p) {
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
}

} // namespace detail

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

bool startScriptDetached(const std::string& scriptPath, const std::string& workingFolder) {
    // nice(1) lowers the priority and then runs the interpreter; without it, the script runs all the same.
    if (!findProgram("nice").empty())
        return startDetached("nice", {"-n", "19", "/bin/sh", scriptPath}, workingFolder);
    return startDetached("/bin/sh", {scriptPath}, workingFolder);
}

bool holdUntilExit(const std::string&) {
    return false;
}

} // namespace mis::platform
