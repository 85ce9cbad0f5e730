// The platform pieces the installer and the uninstaller stand on: the launcher's bounded
// waits and program lookup, the service registry's limit, the XDG folders, the firewall tool
// choice.
#include "platform/Launcher.h"
#include "platform/Firewall.h"
#include "platform/ServiceRegistry.h"
#include "platform/SpecialFolders.h"
#include "support/ProcessEnd.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

using namespace mis::platform;
using mis::test::StandIns;

namespace {

void writeProgram(const QString& path, const QByteArray& body) {
    StandIns::write(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Sets environment variables for one test and restores them afterwards.
class Env {
  public:
    void set(const char* name, const QByteArray& value) {
        m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    void unset(const char* name) {
        m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qunsetenv(name);
    }
    ~Env() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->wasSet ? qputenv(it->name, it->value) : qunsetenv(it->name);
    }

  private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> m_saved;
};

class CurrentFolder {
  public:
    explicit CurrentFolder(const std::string& path) : m_saved(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(path));
    }
    ~CurrentFolder() { QDir::setCurrent(m_saved); }

  private:
    QString m_saved;
};

TEST(Launcher, RunHiddenReportsExitStatusOutputAndTimeOut) {
    mis::test::TempDir dir;
    const QString prog = QString::fromStdString(dir.file("带 空格"));
    writeProgram(prog, "echo \"$1\"; echo err >&2; exit 3\n");
    RunResult r = runHidden(prog.toStdString(), {"a b"}, std::chrono::seconds(10));
    EXPECT_EQ(r.outcome, RunResult::Outcome::Finished);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.output, "a b\nerr\n");

    writeProgram(prog, "sleep 30\n");
    int idleCalls = 0;
    QElapsedTimer t;
    t.start();
    r = runHidden(prog.toStdString(), {}, std::chrono::milliseconds(300), [&] { ++idleCalls; });
    EXPECT_EQ(r.outcome, RunResult::Outcome::TimedOut);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_GT(idleCalls, 0);

    r = runHidden(dir.file("missing"), {}, std::chrono::seconds(1));
    EXPECT_EQ(r.outcome, RunResult::Outcome::NotStarted);
}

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
    const QByteArray pid = StandIns::read(QString::fromStdString(dir.file("child.pid"))).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    const std::string stat = mis::test::waitForProcessEnd(pid.toStdString());
    EXPECT_TRUE(mis::test::ended(stat)) << "left running: " << stat;
}

// A program named without a folder is the system's: one planted in the current folder, or
// reached through an empty or relative PATH entry (both mean the current folder to a shell), is
// neither found nor run.
TEST(Launcher, ProgramPlantedInTheCurrentFolderIsNotRun) {
    mis::test::TempDir here, system;
    QDir().mkpath(QString::fromStdString(here.path()) + "rel");
    for (const std::string& planted : {here.file("mistool"), here.file("rel/mistool")})
        writeProgram(QString::fromStdString(planted), "echo planted\n");
    writeProgram(QString::fromStdString(system.file("mistool")), "echo system\n");
    CurrentFolder cwd(here.path());
    const QByteArray systemFolder = QByteArray::fromStdString(system.path()).chopped(1);
    struct Case {
        QByteArray path;
        std::string found;
    } cases[] = {
        {"", ""},
        {":" + systemFolder, system.file("mistool")},
        {".:" + systemFolder, system.file("mistool")},
        {"rel::./rel:" + systemFolder + "/", system.file("mistool")},
        {"rel:.", ""},
    };
    for (const Case& c : cases) {
        Env env;
        env.set("PATH", c.path);
        EXPECT_EQ(findProgram("mistool"), c.found) << c.path.toStdString();
        const RunResult r = runHidden("mistool", {}, std::chrono::seconds(10));
        EXPECT_EQ(r.output, c.found.empty() ? "" : "system\n") << c.path.toStdString();
        EXPECT_EQ(r.outcome, c.found.empty() ? RunResult::Outcome::NotStarted : RunResult::Outcome::Finished);
        EXPECT_EQ(startDetached("mistool", {}), !c.found.empty()) << c.path.toStdString();
    }
    EXPECT_EQ(findProgram(here.file("mistool")), here.file("mistool")); // named with its folder
}

TEST(Launcher, DetachedScriptRunsOnItsOwn) {
    mis::test::TempDir dir;
    const QString script = QString::fromStdString(dir.file("job 脚本.sh"));
    StandIns::write(script, "pwd > done\n");
    ASSERT_TRUE(startScriptDetached(script.toStdString(), dir.path()));
    const QString done = QString::fromStdString(dir.file("done"));
    for (int i = 0; i < 100 && StandIns::read(done).isEmpty(); ++i)
        QThread::msleep(50);
    EXPECT_EQ(StandIns::read(done), QByteArray::fromStdString(dir.path()).chopped(1) + "\n");
}

TEST(SpecialFolders, FollowXdgVariablesAndUserDirs) {
    mis::test::TempDir dir;
    Env env;
    env.set("HOME", QByteArray::fromStdString(dir.path()) + "home");
    env.unset("XDG_DATA_HOME");
    env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(applicationMenuFolder(), dir.path() + "home/.local/share/applications");
    EXPECT_EQ(desktopFolder(), dir.path() + "home/Desktop");

    QDir().mkpath(QString::fromStdString(dir.path()) + "home/.config");
    StandIns::write(
        QString::fromStdString(dir.path()) + "home/.config/user-dirs.dirs",
        "# written by "
        "xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    EXPECT_EQ(desktopFolder(), dir.path() + "home/桌面");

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

    StandIns::write(QString::fromStdString(dir.file("running")), "");
    QFile::remove(log);
    r = openTcpPort(4600, "Torvanix", std::chrono::seconds(10));
    EXPECT_EQ(r.status, FirewallResult::Status::Opened);
    EXPECT_EQ(r.tool, "firewall-cmd");
    EXPECT_EQ(StandIns::read(log), "--state\n--add-port=4600/tcp\n--permanent --add-port=4600/tcp\n");

    env.set("PATH", QByteArray::fromStdString(dir.path()) + "nothing");
    EXPECT_EQ(openTcpPort(4600, "Torvanix", std::chrono::seconds(10)).status,
              FirewallResult::Status::NotPossible);
}

} // namespace
