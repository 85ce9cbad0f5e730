#include "shared/DurableWrite.h"

#include "shared/Error.h"

namespace mis {

void writeFileDurably(const std::string& path, std::string_view bytes, platform::FileAccess access) {
    try {
        auto file = platform::DurableFile::create(path, access);
        file->write(bytes.data(), bytes.size());
        file->commit();
    } catch (const std::runtime_error& e) {
        throw Error(e.what());
    }
}

DurableFileDevice::DurableFileDevice(const std::string& path, platform::FileAccess access) {
    try {
        m_file = platform::DurableFile::create(path, access);
    } catch (const std::runtime_error& e) {
        throw Error(e.what());
    }
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

DurableFileDevice::~DurableFileDevice() = default;

qint64 DurableFileDevice::writeData(const char* data, qint64 size) {
    if (!m_file)
        return -1;
    try {
        m_file->write(data, size_t(size));
    } catch (const std::runtime_error& e) {
        setErrorString(QString::fromUtf8(e.what()));
        m_file.reset();
        return -1;
    }
    return size;
}

void DurableFileDevice::commit() {
    if (!m_file)
        throw Error("Cannot write the file: " + errorString().toStdString());
    try {
        m_file->commit();
    } catch (const std::runtime_error& e) {
        m_file.reset();
        throw Error(e.what());
    }
    m_file.reset();
    close();
}

} // namespace mis
