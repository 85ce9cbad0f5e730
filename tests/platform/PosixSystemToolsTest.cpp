// The POSIX tools the installer and the uninstaller stand on: the service registry's limit on
// systemctl, the XDG folders, the firewall tool choice.
#include "platform/Firewall.h"
#include "platform/ServiceRegistry.h"
#include "platform/SpecialFolders.h"
#include "support/ProcessEnd.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace mis::platform;
using mis::test::StandIns;

namespace {

// Writes a shell script readable, writable and runnable by its owner alone, so that a search of
// PATH finds it as a program.
void writeProgram(const QString& path, const QByteArray& body) {
    StandIns::write(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Sets environment variables for one test and restores them afterwards.
class Env {
  public:
    // Saves the name, the earlier value and whether it was set before changing anything; a name
    // changed twice is saved twice.
    void set(const char* name, const QByteArray& value) {
        m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    void unset(const char* name) {
        m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qunsetenv(name);
    }
    // Restores in reverse order, so the earliest saved state of a name is written last and wins:
    // PATH set at 509 and again at 521 goes back to bin, then to the value before the test.
    ~Env() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->wasSet ? qputenv(it->name, it->value) : qunsetenv(it->name);
    }

  private:
    struct Saved {
        // Only the pointer is kept, so the text must outlive the Env; the tests pass literals.
        const char* name;
        QByteArray value;
        // Tells an unset variable from one set to nothing, since qgetenv gives an empty array for
        // both.
        bool wasSet;
    };
    std::vector<Saved> m_saved;
};

// systemctl waits for a unit's stop without a limit of its own: the registry's runner ends it
// (with what it started) at the limit, keeps calling idle meanwhile, and reports it.
TEST(ServiceRegistry, SystemctlThatDoesNotEndIsEndedAtTheLimit) {
    mis::test::TempDir dir;
    writeProgram(QString::fromStdString(dir.file("systemctl")),
                 "sleep 60 &\necho $! > \"$(dirname \"$0\")/child.pid\"\nwait\n");
    Env env;
    env.set("PATH", QByteArray::fromStdString(dir.path()) + ":" + qgetenv("PATH"));
    int idleCalls = 0;
    auto registry = createServiceRegistry(std::chrono::milliseconds(300), [&] { ++idleCalls; });
    try {
        registry->stop("SMS");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("systemctl stop SMS.service: no end within"), std::string::npos)
            << e.what();
    }
    EXPECT_GT(idleCalls, 0);
    // Nothing is known to have stopped.
    EXPECT_TRUE(registry->isActive("SMS"));
    // An empty file here means the script never got as far as starting the sleep.
    const QByteArray pid = StandIns::read(QString::fromStdString(dir.file("child.pid"))).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // The background sleep must be gone too, not only the script the runner started.
    const std::string stat = mis::test::waitForProcessEnd(pid.toStdString());
    EXPECT_TRUE(mis::test::ended(stat)) << "left running: " << stat;
}

// With HOME inside the temporary folder and both XDG variables unset, the folders fall back to
// HOME/.local/share/applications and HOME/Desktop.
TEST(SpecialFolders, FollowXdgVariablesAndUserDirs) {
    mis::test::TempDir dir;
    Env env;
    env.set("HOME", QByteArray::fromStdString(dir.path()) + "home");
    env.unset("XDG_DATA_HOME");
    env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(applicationMenuFolder(), dir.path() + "home/.local/share/applications");
    EXPECT_EQ(desktopFolder(), dir.path() + "home/Desktop");

    QDir().mkpath(QString::fromStdString(dir.path()) + "home/.config");
    // Values in user-dirs.dirs start with $HOME and move the desktop; the comment line and the
    // download entry must not disturb it.
    StandIns::write(
        QString::fromStdString(dir.path()) + "home/.config/user-dirs.dirs",
        "# written by "
        "xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    EXPECT_EQ(desktopFolder(), dir.path() + "home/桌面");

    // The trailing slash gives no doubled slash, and the relative XDG_CONFIG_HOME is ignored, so
    // user-dirs.dirs is still read from HOME/.config.
    env.set("XDG_DATA_HOME", QByteArray::fromStdString(dir.path()) + "data/");
    env.set("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(applicationMenuFolder(), dir.path() + "data/applications");
    EXPECT_EQ(desktopFolder(), dir.path() + "home/桌面");
}

TEST(Firewall, FirewallCmdOpensRuntimeAndPermanentOrSaysItIsNotRunning) {
    mis::test::TempDir dir;
    const QString bin = QString::fromStdString(dir.path()) + "bin/";
    QDir().mkpath(bin);
    const QString log = QString::fromStdString(dir.file("log"));
    writeProgram(bin + "firewall-cmd", "echo \"$*\" >> '" + log.toUtf8() + "'\n[ -e '" +
                                           QString::fromStdString(dir.file("running")).toUtf8() +
                                           "' ] || exit 252\n");
    Env env;
    env.set("PATH", bin.toUtf8()); // no ufw on this path
    FirewallResult r = openTcpPort(4600, "Torvanix", std::chrono::seconds(10));
    EXPECT_EQ(r.status, FirewallResult::Status::NotPossible);
    EXPECT_EQ(r.detail, "firewalld is not running");

    // Creating "running" makes every call succeed; clearing the log leaves only the calls of the
    // next openTcpPort.
    StandIns::write(QString::fromStdString(dir.file("running")), "");
    QFile::remove(log);
    r = openTcpPort(4600, "Torvanix", std::chrono::seconds(10));
    EXPECT_EQ(r.status, FirewallResult::Status::Opened);
    EXPECT_EQ(r.tool, "firewall-cmd");
    // The order is a state check, then the runtime rule, then the permanent one.
    EXPECT_EQ(StandIns::read(log), "--state\n--add-port=4600/tcp\n--permanent --add-port=4600/tcp\n");

    // A PATH folder that does not exist leaves no tool at all, also reported as NotPossible.
    env.set("PATH", QByteArray::fromStdString(dir.path()) + "nothing");
    EXPECT_EQ(openTcpPort(4600, "Torvanix", std::chrono::seconds(10)).status,
              FirewallResult::Status::NotPossible);
}

} // namespace
