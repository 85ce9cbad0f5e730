#include "uninstall/RemovalScript.h"

#include "shared/Error.h"
#include "shared/Gbk.h"
#include "shared/InstallFolder.h"
#include "shared/backup/JobScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace mis::uninstall {
namespace {

using backup::JobScript;

// The suite's programs as they lie in an installation folder (Windows-style names).
constexpr const char* kSuitePrograms[] = {"Install.exe", "UnInstall.exe", "TorvanixSMS.exe", "dbkeeper.exe",
                                          "hostpick.exe"};

QString qPath(const std::string& native) {
    return QFile::decodeName(QByteArray::fromStdString(native));
}
std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

std::string withoutFinalSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

} // namespace

std::string removalScriptText(ScriptKind kind, const RemovalScriptInput& in) {
    const bool shell = kind == ScriptKind::PosixShell;
    const std::string eol = shell ? "\n" : "\r\n";
    auto quote = [shell](const std::string& s) {
        return shell ? JobScript::shellQuote(s) : JobScript::batchQuote(s);
    };
    auto name = [shell](const char* utf8) { return shell ? std::string(utf8) : utf8ToGbk(utf8); };
    const std::string sep = shell ? "/" : "\\";
    const std::string shortcutExt = shell ? ".desktop" : ".LNK";

    std::string text;
    if (shell)
        text += "#!/bin/sh" + eol;
    const std::string remove = quote(in.serverProgram) + " -remove Torvanix" + eol;
    text += remove + remove;
    const std::string folderLine =
        shell ? "rm -rf --one-file-system -- " + quote(withoutFinalSeparator(in.folder)) + eol
              : "rd /S /Q " + quote(in.folder) + eol;
    text += folderLine + folderLine + folderLine;
    if (!in.programs.empty()) {
        const std::string group = in.programs + sep + name(kProgramGroupName);
        text += (shell ? "rm -rf -- " : "rd /S /Q ") + quote(group) + eol;
    }
    if (!in.desktop.empty()) {
        for (const char* shortcut : {kApplicationShortcutName, kMaintenanceShortcutName}) {
            const std::string file = in.desktop + sep + name(shortcut) + shortcutExt;
            text += (shell ? "rm -f -- " : "DEL ") + quote(file) + eol;
        }
    }
    return text;
}

bool checkRemovableFolder(const std::string& folder, const std::string& home, std::string& canonical,
                          std::string& reason) {
    const QString given = qPath(withoutFinalSeparator(folder));
    const QFileInfo info(given);
    if (given.isEmpty() || !info.exists() || !info.isDir()) {
        reason = "not an existing folder: " + folder;
        return false;
    }
    if (info.isSymLink()) {
        reason = "a link to another folder: " + folder;
        return false;
    }
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || real == "/" || QStorageInfo(real).rootPath() == real) {
        reason = "the root of a file system: " + nativePath(real);
        return false;
    }
    if (!home.empty()) {
        const QString realHome = QFileInfo(qPath(withoutFinalSeparator(home))).canonicalFilePath();
        if (!realHome.isEmpty() && (realHome == real || realHome.startsWith(real + '/'))) {
            reason = "the home folder or a folder that holds it: " + nativePath(real);
            return false;
        }
    }
    const std::string candidate = nativePath(real) + "/";
    bool hasProgram = false;
    for (const char* program : kSuitePrograms)
        hasProgram = hasProgram || QFileInfo(qPath(installPath(candidate, program))).isFile();
    if (!hasProgram) {
        reason = "none of the system's programs is in " + candidate;
        return false;
    }
    canonical = candidate;
    return true;
}

std::string writeScriptFile(const std::string& parentFolder, const std::string& baseName,
                            const std::string& extension, const std::string& text) {
    const std::string parent = withTrailingSlash(withoutFinalSeparator(parentFolder));
    std::string lastError = "no free name";
    for (int n = 1; n <= 100; ++n) {
        const std::string path = parent + baseName + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
        QFile f(qPath(path));
        // NewOnly: an existing file of that name, whatever it is, is never opened or replaced.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            lastError = f.errorString().toStdString();
            if (QFileInfo::exists(qPath(path)) || QFileInfo(qPath(path)).isSymLink())
                continue;
            break; // the folder refuses new files
        }
        if (f.write(text.data(), qint64(text.size())) != qint64(text.size()) || !f.flush()) {
            lastError = f.errorString().toStdString();
            f.close();
            f.remove();
            break;
        }
        f.close();
        return path;
    }
    throw Error("Cannot write the removal script in " + parent + ": " + lastError);
}

} // namespace mis::uninstall
