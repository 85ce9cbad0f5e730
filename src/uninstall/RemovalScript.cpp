#include "uninstall/RemovalScript.h"

#include "platform/DurableFile.h"
#include "platform/RemovalScriptDialect.h"
#include "shared/Error.h"
#include "shared/Gbk.h"
#include "shared/InstallFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace mis::uninstall {
namespace {

// The suite's programs as they lie in an installation folder (Windows-style names). The
// uninstaller does not count: it is in any folder it was copied to.
constexpr const char* kOtherSuitePrograms[] = {"Install.exe", "TorvanixSMS.exe", "dbkeeper.exe",
                                               "hostpick.exe"};

QString qPath(const std::string& native) {
    return QString::fromUtf8(QByteArray::fromStdString(native));
}
std::string nativePath(const QString& path) {
    return path.toUtf8().toStdString();
}

std::string withoutFinalSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// The value of the first "datadir" option of a server option file, without its quotes; empty
// when there is none. Comment lines and other options are skipped; blanks around "=" are allowed.
std::string dataDirOption(const QByteArray& text) {
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';') || line.startsWith('['))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || line.left(eq).trimmed().toLower().replace('_', '-') != "datadir")
            continue;
        QByteArray value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.toStdString();
    }
    return {};
}

// The value as the server reads it: a backslash starts an escape (\b \n \r \s \t \\ \" \');
// before any other character it stays.
std::string serverUnescaped(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        switch (c) {
        case 'b':
            out += '\b';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 's':
            out += ' ';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
        case '"':
        case '\'':
            out += c;
            break;
        default:
            out += '\\';
            out += c;
        }
    }
    return out;
}

// Whether datadir names an existing folder inside folder (not folder itself).
bool dataFolderInside(const std::string& dataDir, const std::string& folder) {
    const QFileInfo dataInfo(QDir::fromNativeSeparators(qPath(dataDir)));
    const QString realData = dataInfo.isAbsolute() ? dataInfo.canonicalFilePath() : QString();
    const QString inside = realData + '/';
    return !realData.isEmpty() && QFileInfo(realData).isDir() && inside.startsWith(qPath(folder)) &&
           inside != qPath(folder);
}

// An installation holds the server's option file data/my.ini, whose database folder lies inside
// it and exists, and at least one of the system's programs besides the uninstaller. Any folder
// an uninstaller was merely copied to fails this.
bool isInstallation(const std::string& folder, std::string& reason) {
    const QString optionFile = qPath(installPath(folder, "data\\my.ini"));
    QFile f(optionFile);
    if (!QFileInfo(optionFile).isFile() || !f.open(QIODevice::ReadOnly)) {
        reason = "文件夹中没有可读的 " + displayPath("data/my.ini") + "：" + displayPath(folder);
        return false;
    }
    const std::string dataDir = dataDirOption(f.read(1 << 20));
    if (dataDir.empty()) {
        reason =
            displayPath(folder) + " 中的 " + displayPath("data/my.ini") + " 没有指明数据库文件夹（datadir）";
        return false;
    }
    // Both forms an installer has written: the value as the server reads it (forward slashes, or
    // escaped back-slashes), and back-slashes taken literally, as older installers wrote them on
    // Windows (D:\Apps\MIS\Data/MISData).
    if (!dataFolderInside(serverUnescaped(dataDir), folder) && !dataFolderInside(dataDir, folder)) {
        reason = displayPath("data/my.ini") + " 指明的数据库文件夹（" + displayPath(dataDir) + "）不是 " +
                 displayPath(folder) + " 中的文件夹";
        return false;
    }
    for (const char* program : kOtherSuitePrograms)
        if (QFileInfo(qPath(installPath(folder, program))).isFile())
            return true;
    reason = displayPath(folder) + " 中没有本系统的程序";
    return false;
}

} // namespace

std::string removalScriptText(ScriptKind kind, const RemovalScriptInput& in) {
    const platform::RemovalScriptDialect& d = platform::removalScriptDialect(kind);
    const std::string eol = d.lineEnd();
    // Lines are composed in UTF-8 and written in the script's encoding. A path that GBK cannot
    // spell would reach the command interpreter as another name ('?' even a wildcard): the
    // folder's lines make the script impossible, a special folder's lines are left out.
    auto encoded = [&d](const std::string& line, std::string& out) {
        if (!d.gbkText()) {
            out = line;
            return true;
        }
        out = utf8ToGbk(line);
        return gbkToUtf8(out) == line;
    };
    std::string text = d.header();
    if (!in.releaseFile.empty()) {
        std::string wait;
        if (!encoded(d.waitForRelease(in.releaseFile, kReleaseWaitSeconds), wait))
            throw Error(
                "The installation folder's path cannot be written in the removal script's code page: " +
                in.folder);
        text += wait;
    }
    std::string remove, folderLine;
    if (!encoded(d.run(in.serverProgram, "-remove Torvanix") + eol, remove) ||
        !encoded(d.removeTree(in.folder) + eol, folderLine))
        throw Error("The installation folder's path cannot be written in the removal script's code page: " +
                    in.folder);
    text += remove + remove;
    text += folderLine + folderLine + folderLine;
    std::string line;
    if (!in.programs.empty() &&
        encoded(d.removeFolder(in.programs + d.separator() + kProgramGroupName) + eol, line))
        text += line;
    if (!in.desktop.empty()) {
        for (const char* shortcut : {kApplicationShortcutName, kMaintenanceShortcutName})
            if (encoded(d.removeFile(in.desktop + d.separator() + shortcut + d.shortcutExtension()) + eol,
                        line))
                text += line;
    }
    return text;
}

bool checkRemovableFolder(const std::string& folder, const std::string& home, std::string& canonical,
                          std::string& reason) {
    const QString given = qPath(withoutFinalSeparator(folder));
    const QFileInfo info(given);
    if (given.isEmpty() || !info.exists() || !info.isDir()) {
        reason = "文件夹不存在：" + displayPath(folder);
        return false;
    }
    if (info.isSymLink()) {
        reason = "这是指向其它文件夹的链接：" + displayPath(folder);
        return false;
    }
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || real == "/" || QStorageInfo(real).rootPath() == real) {
        reason = "这是文件系统的根目录：" + displayPath(nativePath(real));
        return false;
    }
    if (!home.empty()) {
        const QString realHome = QFileInfo(qPath(withoutFinalSeparator(home))).canonicalFilePath();
        if (!realHome.isEmpty() && (realHome == real || realHome.startsWith(real + '/'))) {
            reason = "这是主文件夹或包含主文件夹的文件夹：" + displayPath(nativePath(real));
            return false;
        }
    }
    const std::string candidate = nativePath(real) + "/";
    if (!isInstallation(candidate, reason))
        return false;
    canonical = candidate;
    return true;
}

std::string writeScriptFile(const std::string& parentFolder, const std::string& baseName,
                            const std::string& extension, const std::string& text) {
    const std::string parent = withTrailingSlash(withoutFinalSeparator(parentFolder));
    std::string lastError = "no free name";
    for (int n = 1; n <= 100; ++n) {
        const std::string path = parent + baseName + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
        std::unique_ptr<platform::DurableFile> file;
        try {
            // Keep: an existing file of that name, whatever it is, is never opened or replaced.
            file =
                platform::DurableFile::create(path, platform::FileAccess::AsBefore, platform::Existing::Keep);
            file->write(text.data(), text.size());
            file->commit();
            return path;
        } catch (const std::runtime_error& e) {
            lastError = e.what();
            if (file && file->alreadyExists())
                continue;
            break; // the folder refuses new files, or the disk is full
        }
    }
    throw Error("Cannot write the removal script in " + displayPath(parent) + ": " + lastError);
}

} // namespace mis::uninstall
