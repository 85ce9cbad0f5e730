// What only POSIX has of starting programs: a signal from elsewhere, the system's words for a
// program that is not there, and the search of PATH for a program of the system (the shared
// cases are in ProcessRunnerTest.cpp and LauncherTest.cpp).
#include "platform/Error.h"
#include "platform/Launcher.h"
#include "platform/ProcessRunner.h"
#include "support/CurrentFolder.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace mis::platform;
using mis::test::StandIns;

namespace {

void writeProgram(const std::string& path, const QByteArray& body) {
    StandIns::write(QString::fromStdString(path), "#!/bin/sh\n" + body);
    QFile::setPermissions(QString::fromStdString(path),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Sets PATH for one case and restores it afterwards.
class PathVariable {
  public:
    explicit PathVariable(const QByteArray& value) : m_saved(qgetenv("PATH")) { qputenv("PATH", value); }
    ~PathVariable() { qputenv("PATH", m_saved); }

  private:
    QByteArray m_saved;
};

using mis::test::CurrentFolder;

TEST(PosixProcessRunner, SignalFromElsewhereIsReportedAsSuch) {
    auto p = createProcessRunner();
    p->start("/bin/sh", {"-c", "kill -TERM $$"});
    p->waitForFinished();
    EXPECT_TRUE(p->endedBySignal());
    EXPECT_EQ(p->exitStatus(), 128 + 15);
}

TEST(PosixProcessRunner, MissingProgramIsReportedInTheSystemsWords) {
    mis::test::TempDir dir;
    try {
        createProcessRunner()->start(dir.file("no such program"), {});
        FAIL() << "no exception";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot start " + dir.file("no such program") + ": No such file or directory");
    }
}

// Empty and relative PATH entries stand for the current folder to a shell: a program reached
// through them is neither found nor run; the first absolute entry that holds it is taken.
TEST(PosixLauncher, OnlyAbsolutePathEntriesAreSearched) {
    mis::test::TempDir here, system;
    QDir().mkpath(QString::fromStdString(here.path()) + "rel");
    for (const std::string& planted : {here.file("mistool"), here.file("rel/mistool")})
        writeProgram(planted, "echo planted\n");
    writeProgram(system.file("mistool"), "echo system\n");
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
        PathVariable path(c.path);
        EXPECT_EQ(findProgram("mistool"), c.found) << c.path.toStdString();
        const RunResult r = runHidden("mistool", {}, std::chrono::seconds(30));
        EXPECT_EQ(r.output, c.found.empty() ? "" : "system\n") << c.path.toStdString();
        EXPECT_EQ(r.outcome, c.found.empty() ? RunResult::Outcome::NotStarted : RunResult::Outcome::Finished);
        EXPECT_EQ(startDetached("mistool", {}), !c.found.empty()) << c.path.toStdString();
    }
}

} // namespace
