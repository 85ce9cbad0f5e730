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

#ifdef _WIN32
    // The server package is not part of the Windows build: its clients are played by the
    // stand-in that hands over to this machine's own clients (tests/support/standins/win32),
    // found in MIS_STANDIN_DIR.
    bool useRealClients() {
        const std::string client = standIn();
        if (client.empty())
            return false;
        install("DBBackup.exe", client);
        install("DBRestore.exe", client);
        return true;
    }
    // A stand-in client: the stand-in program, which runs the shell script NAME.sh beside it
    // with this machine's /bin/sh (under wine). Processes the script starts run detached from
    // the job there: the job cannot end them.
    void setClient(const std::string& name, const std::string& body) {
        install(name + ".exe", standIn());
        install(name + ".sh", "#!/bin/sh\n" + body);
    }
    static constexpr bool kJobEndsScriptProcesses = false;
#else
    // Copies DBBackup and DBRestore of the built installation (MIS_DIST_DIR); false when
    // they are not there.
    bool useRealClients() {
        for (const char* name : {"DBBackup", "DBRestore"}) {
            const std::string text = readAll(std::string(envOr("MIS_DIST_DIR")) + "/" + name);
            if (text.empty())
                return false;
            install(name, text);
        }
        return true;
    }
    // A stand-in client: a shell script with the given body.
    void setClient(const std::string& name, const std::string& body) {
        install(name, "#!/bin/sh\n" + body);
    }
    static constexpr bool kJobEndsScriptProcesses = true;
#endif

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
#ifdef _WIN32
    static std::string standIn() {
        return readAll(std::string(envOr("MIS_STANDIN_DIR")) + "/dbclient.exe");
    }
#endif
    static const char* envOr(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }
    void install(const std::string& name, const std::string& text) {
        writeAll(file(name), text);
        QFile::setPermissions(QString::fromStdString(file(name)),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

    TempDir m_dir;
};

} // namespace mis::test
