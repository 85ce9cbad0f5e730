#include "shared/InstallFolder.h"

#include "platform/ProgramFile.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace mis {
namespace {
std::mutex g_mutex;
std::string g_override;
} // namespace

std::string withTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string installFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty())
            return g_override;
    }
    std::string exe = platform::executablePath();
    return withTrailingSlash(QFileInfo(QString::fromStdString(exe)).absolutePath().toStdString());
}

void setInstallFolder(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    g_override = folder.empty() ? std::string() : withTrailingSlash(folder);
}

std::string installPath(const std::string& folder, const std::string& windowsName) {
    QString name = QString::fromStdString(platform::programFileName(windowsName)).replace('\\', '/');
    QString path = QString::fromStdString(folder);
    if (path.endsWith('/'))
        path.chop(1);
    const QStringList parts = name.split('/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QString next = path + '/' + part;
        if (!QFileInfo::exists(next)) {
            QDir dir(path);
            const QStringList entries =
                dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& e : entries) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    next = path + '/' + e;
                    break;
                }
            }
        }
        path = next;
    }
    return path.toStdString();
}

std::string displayPath(const std::string& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
}

} // namespace mis
