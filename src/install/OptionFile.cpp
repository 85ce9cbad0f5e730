#include "install/OptionFile.h"

#include "shared/DurableWrite.h"
#include "shared/Error.h"
#include "shared/InstallFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>

namespace mis::install {
namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// The system's own words for a failed file operation; they name the cause (no permission, disk
// full) better than any text of ours could.
std::string systemReason(const QFileDevice& file) {
    return file.errorString().toStdString();
}

// A value in double quotes as the server reads it back: its option reader takes a backslash
// as the start of an escape (\b \n \r \s \t, \\ and \"), on every system.
std::string quotedValue(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string rewriteOptionFile(std::string_view text, const std::string& folder) {
    // Forward slashes on Windows as well: the server reads them as they are.
    const std::string forServer = QDir::fromNativeSeparators(QString::fromStdString(folder)).toStdString();
    const std::string baseLine = "basedir=" + quotedValue(forServer + "Data/");
    const std::string dataLine = "datadir=" + quotedValue(forServer + "Data/MISData");
    std::string out;
    bool walking = true;
    for (std::string_view line : splitLines(text)) {
        std::string current(line);
        if (walking) {
            if (current.find("basedir=") != std::string::npos)
                current = baseLine;
            if (current.find("datadir=") != std::string::npos) {
                current = dataLine;
                walking = false;
            }
        }
        out += current;
        out += "\r\n";
    }
    return out;
}

void rewriteOptionFileAt(const std::string& path, const std::string& folder) {
    const QString name = QString::fromStdString(path);
    const std::string shown = displayPath(path);
    if (!QFileInfo::exists(name))
        throw Error("找不到数据库配置文件 " + shown + "。");
    QFile in(name);
    if (!in.open(QIODevice::ReadOnly))
        throw Error("无法读取数据库配置文件 " + shown + "（" + systemReason(in) + "）。");
    const QByteArray old = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw Error("无法读取数据库配置文件 " + shown + "（" + systemReason(in) + "）。");
    in.close();

    // The superuser may write any file; a file that nobody may write is meant to stay as it is.
    constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (!(QFileInfo(name).permissions() & anyWrite))
        throw Error("数据库配置文件 " + shown + " 是只读的，无法改写。");

    const std::string text = rewriteOptionFile(std::string_view(old.constData(), size_t(old.size())), folder);
    // The old file stays whole until the new text is on the disk; a full disk is an error.
    try {
        writeFileDurably(path, text);
    } catch (const Error& e) {
        throw Error("无法改写数据库配置文件 " + shown + "（" + e.what() + "）。");
    }
}

} // namespace mis::install
