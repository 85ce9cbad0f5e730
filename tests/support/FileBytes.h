#pragma once
#include <QFile>
#include <QString>
#include <string>

namespace mis::test {

// Through Qt, which takes the suite's UTF-8 names whole on every system; a narrow std::fstream
// name is in the process's code page on Windows.

// The bytes of a file, exactly; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    QFile in(QString::fromUtf8(path.c_str()));
    return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : std::string();
}

// Replaces a file's content with bytes.
inline void writeFile(const std::string& path, const std::string& bytes) {
    QFile out(QString::fromUtf8(path.c_str()));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

} // namespace mis::test
