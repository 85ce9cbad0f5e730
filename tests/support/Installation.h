#pragma once
#include "support/TempDir.h"

#include <QFile>
#include <cstdlib>
#include <string>

namespace mis::test {

// A throw-away installation folder for the maintenance tool's jobs: the real launchers of the
// built installation, or stand-ins written by the test (shell scripts that play a client).
class Installation {
public:
    std::string folder() const { return m_dir.path(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }

    // Copies DBBackup and DBRestore of the built installation (MIS_DIST_DIR); false when
    // they are not there.
    bool useRealClients() {
        const char* dist = std::getenv("MIS_DIST_DIR");
        for (const char* name : {"DBBackup", "DBRestore"}) {
            const std::string text = readAll(std::string(dist ? dist : "") + "/" + name);
            if (text.empty())
                return false;
            install(name, text);
        }
        return true;
    }

    // A stand-in client: a shell script with the given body.
    void setClient(const std::string& name, const std::string& body) { install(name, "#!/bin/sh\n" + body); }

    static std::string readAll(const std::string& path) {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll().toStdString();
    }
    static void writeAll(const std::string& path, const std::string& text) {
        QFile f(QString::fromStdString(path));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text.data(), static_cast<qint64>(text.size()));
    }

private:
    void install(const std::string& name, const std::string& text) {
        writeAll(file(name), text);
        QFile::setPermissions(QString::fromStdString(file(name)),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

    TempDir m_dir;
};

} // namespace mis::test
