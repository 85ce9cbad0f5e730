// The launcher on every system, driven by the tests' child program: bounded waits with output,
// exit status and a time limit that ends the whole tree, programs of the system never taken
// from the current folder, detached programs and job files in the folder asked for.
#include "platform/Launcher.h"
#include "ChildConnections.h"
#include "ProcessChildPath.h"
#include "platform/FileIdentity.h"
#include "platform/JobScriptDialect.h"
#include "support/CurrentFolder.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>

using namespace mis::platform;
using mis::test::processChildPath;

namespace {

// A copy of the child program under another name, in folder.
std::string copyOfChild(const std::string& folder, const std::string& name) {
    const std::string child = processChildPath();
    const std::string suffix = QFileInfo(QString::fromStdString(child)).suffix().toStdString();
    const std::string copy = folder + name + (suffix.empty() ? "" : "." + suffix);
    QDir().mkpath(QString::fromStdString(folder));
    QFile::copy(QString::fromStdString(child), QString::fromStdString(copy));
    return copy;
}

// The content of path once it has some, waiting for a program that writes it on its own.
std::string waitForContent(const std::string& path) {
    std::string content;
    for (int i = 0; i < 1200 && content.empty(); ++i) {
        content = mis::test::readFile(path);
        if (content.empty())
            QThread::msleep(50);
    }
    return content;
}

using mis::test::CurrentFolder;

TEST(Launcher, RunHiddenReportsExitStatusAndOutput) {
    mis::test::TempDir dir;
    // A program path with a blank and Chinese characters: 带 空格
    const std::string program = copyOfChild(dir.file("\xE5\xB8\xA6 \xE7\xA9\xBA\xE6\xA0\xBC/"), "child");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"out", "a b|", "err", "err|", "exit", "3"}, 3, "a b|err|"},
        {{"args", "a b", ""}, 0, "[a b][]"},
        {{"exit", "255"}, 255, ""},
    };
    for (const Case& c : cases) {
        const RunResult r = runHidden(program, c.args, std::chrono::seconds(60));
        EXPECT_EQ(r.outcome, RunResult::Outcome::Finished);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.succeeded(), c.exitCode == 0);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.describe(), "exit status " + std::to_string(c.exitCode));
    }

    const RunResult missing = runHidden(dir.file("missing"), {}, std::chrono::seconds(10));
    EXPECT_EQ(missing.outcome, RunResult::Outcome::NotStarted);
    EXPECT_EQ(missing.describe(), "not started");
}

// A program that does not end in time is ended with what it started; the caller's idle
// callback is called meanwhile.
TEST(Launcher, RunHiddenEndsTheTreeAtTheTimeLimit) {
    mis::test::ChildConnections connections;
    // The first idle call waits for the grandchild to be up; the limit is then long past.
    QTcpSocket* grandchild = nullptr;
    int idleCalls = 0;
    const RunResult r = runHidden(processChildPath(), {"grandchild", connections.port(), "hang"},
                                  std::chrono::milliseconds(300), [&] {
                                      if (++idleCalls == 1)
                                          grandchild = connections.accept();
                                  });
    EXPECT_EQ(r.outcome, RunResult::Outcome::TimedOut);
    EXPECT_EQ(r.describe(), "no end within the time allowed");
    EXPECT_FALSE(r.succeeded());
    EXPECT_GT(idleCalls, 0);
    ASSERT_TRUE(grandchild) << "no grandchild";
    EXPECT_TRUE(mis::test::ChildConnections::ended(grandchild)) << "the grandchild lives on";
}

// A program named without a folder is the system's: one planted in the current folder is
// neither found nor run; a name with its folder is taken as it is.
TEST(Launcher, ProgramPlantedInTheCurrentFolderIsNotRun) {
    mis::test::TempDir here;
    const std::string planted = copyOfChild(here.path(), "mistool");
    CurrentFolder cwd(here.path());
    EXPECT_EQ(findProgram("mistool"), "");
    EXPECT_EQ(runHidden("mistool", {"out", "planted|"}, std::chrono::seconds(10)).outcome,
              RunResult::Outcome::NotStarted);
    EXPECT_FALSE(startDetached("mistool", {"out", "planted|"}));
    EXPECT_TRUE(sameFile(findProgram(planted), planted)) << findProgram(planted);
    EXPECT_EQ(findProgram(here.file("no such tool")), "");
}

TEST(Launcher, DetachedProgramRunsInTheFolderGiven) {
    mis::test::TempDir dir;
    ASSERT_TRUE(startDetached(processChildPath(), {"cwd-to", dir.file("done")}, dir.path()));
    const std::string folder = waitForContent(dir.file("done"));
    EXPECT_TRUE(sameFile(folder, dir.path())) << folder;
}

TEST(Launcher, DetachedJobFileRunsOnItsOwn) {
    mis::test::TempDir dir;
    const JobScriptDialect& dialect = systemJobScriptDialect();
    // 脚本
    const std::string script =
        dir.file(dialect.kind() == ScriptKind::Batch ? "job \xE8\x84\x9A\xE6\x9C\xAC.bat"
                                                     : "job \xE8\x84\x9A\xE6\x9C\xAC.sh");
    mis::test::writeFile(script, dialect.jobText(dialect.quote(processChildPath()) + " " +
                                                     dialect.quote("cwd-to") + " " + dialect.quote("done"),
                                                 false));
    ASSERT_TRUE(startScriptDetached(script, dir.path()));
    const std::string folder = waitForContent(dir.file("done"));
    EXPECT_TRUE(sameFile(folder, dir.path())) << folder;
}

} // namespace
