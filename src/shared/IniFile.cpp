#include "shared/IniFile.h"

#include "shared/DurableWrite.h"
#include "shared/Error.h"
#include "shared/IniText.h"

#include <QFile>
#include <QFileInfo>

namespace mis {
namespace {

// The file's bytes; none when it cannot be read (the readers then see an empty file).
std::string contents(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray raw = f.readAll();
    return std::string(raw.constData(), static_cast<size_t>(raw.size()));
}

} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    return ini::readValue(contents(m_path), section, key).value_or(def);
}

void IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value) const {
    const std::string failure = "Unable to write to " + m_path;
    QFileInfo info(QString::fromStdString(m_path));
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        throw Error(failure);

    const std::string out = ini::withValue(contents(m_path), section, key, value);
    // The old file stays whole until the new text is on the disk.
    try {
        writeFileDurably(m_path, out);
    } catch (const Error&) {
        throw Error(failure);
    }
}

} // namespace mis
