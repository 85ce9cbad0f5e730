// The one process runner, on every system, driven by the tests' child program: output and
// errors captured in order and completely through one pipe, the null device as input, arguments
// and environment passed whole, exit codes, a job file run by the system's interpreter, the
// whole tree ended by terminate(), kill() and the runner's end, and a program that cannot be
// started reported with the system's reason.
#include "platform/ProcessRunner.h"
#include "ChildConnections.h"
#include "ProcessChildPath.h"
#include "platform/Environment.h"
#include "platform/Error.h"
#include "platform/JobScriptDialect.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace mis::platform;
using mis::test::ChildConnections;
using mis::test::processChildPath;

namespace {

// Everything the child writes until its output ends, or until the time is up.
std::string drain(ProcessRunner& p, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!p.outputEnded() && std::chrono::steady_clock::now() < deadline) {
        p.waitForOutput(100);
        out += p.readAvailable();
    }
    return out;
}

// Reads until the output holds what, or the time is up.
std::string readUntil(ProcessRunner& p, const std::string& what) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.find(what) == std::string::npos && !p.outputEnded() &&
           std::chrono::steady_clock::now() < deadline) {
        p.waitForOutput(100);
        out += p.readAvailable();
    }
    return out;
}

// Runs the child with the steps to its end; its output.
std::string runChild(ProcessRunner& p, const std::vector<std::string>& steps) {
    p.start(processChildPath(), steps);
    std::string out = drain(p);
    p.waitForFinished();
    return out;
}

TEST(ProcessRunner, OutputAndErrorsArriveInOrderAndWhole) {
    auto p = createProcessRunner();
    // 1 MiB on standard output after a text on each channel: more than any pipe buffer.
    const std::string out = runChild(*p, {"out", "out|", "err", "err|", "fill", "1048576", "x", "exit", "7"});
    ASSERT_GE(out.size(), 8u + 1048576u);
    EXPECT_EQ(out.substr(0, 8), "out|err|");
    EXPECT_EQ(out.size(), 8u + 1048576u);
    EXPECT_EQ(out.find_first_not_of('x', 8), std::string::npos);
    EXPECT_EQ(p->exitStatus(), 7);
    EXPECT_FALSE(p->endedBySignal());
    EXPECT_TRUE(p->isFinished());
}

TEST(ProcessRunner, ExitCodeIsTheChildsAndInputIsTheNullDevice) {
    for (const int code : {0, 1, 3, 64, 255}) {
        auto p = createProcessRunner();
        // A child reading its input would wait forever on anything but the null device.
        EXPECT_EQ(runChild(*p, {"stdin", "exit", std::to_string(code)}), "stdin:0|");
        EXPECT_EQ(p->exitStatus(), code);
        EXPECT_FALSE(p->endedBySignal());
    }
}

// Every argument arrives as it was given, with the characters that a command line, a shell or
// the command interpreter would take apart or expand; so does a program path with a blank and
// Chinese characters.
TEST(ProcessRunner, ArgumentsAndProgramPathArriveWhole) {
    const std::vector<std::string> args{"plain",
                                        "",
                                        "two words",
                                        "tab\there",
                                        "say \"hi\"",
                                        "C:\\dir\\",
                                        "C:\\a b\\",
                                        "back\\\\\"slash",
                                        "\\\\server\\share",
                                        "\xE4\xB8\xAD\xE6\x96\x87 \xE8\xB7\xAF\xE5\xBE\x84", // 中文 路径
                                        "trailing\\\\",
                                        "\"",
                                        "a\\b\\c",
                                        "$HOME * ? ~",
                                        "%PATH% & | < > ^ ;",
                                        "'single'"};
    std::string expected;
    for (const auto& a : args)
        expected += "[" + a + "]";

    mis::test::TempDir dir;
    const std::string folder = dir.file("\xE5\xB8\xA6 \xE7\xA9\xBA\xE6\xA0\xBC"); // 带 空格
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string copy =
        folder + "/" + QFileInfo(QString::fromStdString(processChildPath())).fileName().toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(processChildPath()), QString::fromStdString(copy)));

    for (const std::string& program : {processChildPath(), copy}) {
        SCOPED_TRACE(program);
        std::vector<std::string> steps{"args"};
        steps.insert(steps.end(), args.begin(), args.end());
        auto p = createProcessRunner();
        p->start(program, steps);
        EXPECT_EQ(drain(*p), expected);
        p->waitForFinished();
        EXPECT_EQ(p->exitStatus(), 0);
    }
}

// The child has this process's environment as it is when it starts: a value set here, and
// none for a variable removed here.
TEST(ProcessRunner, ChildHasTheEnvironmentOfItsStart) {
    const std::string value = "C:\\\xE4\xB8\xAD\xE6\x96\x87 a=b"; // UTF-8 "中文"
    qputenv("MIS_TEST_CHILD_SET", QByteArray::fromStdString(value));
    qputenv("MIS_TEST_CHILD_REMOVED", "secret");
    unsetEnvironment("MIS_TEST_CHILD_REMOVED");
    auto p = createProcessRunner();
    EXPECT_EQ(runChild(*p, {"env", "MIS_TEST_CHILD_SET", "env", "MIS_TEST_CHILD_REMOVED"}),
              "MIS_TEST_CHILD_SET=" + value + "|MIS_TEST_CHILD_REMOVED unset|");
    qunsetenv("MIS_TEST_CHILD_SET");
}

// A job file in a folder whose name holds what interpreters treat specially, written in the
// system's own script language: it runs, its output and errors are captured, and its exit
// status is that of its command.
TEST(ProcessRunner, JobFileRunsWithTheSystemsInterpreter) {
    mis::test::TempDir dir;
    const std::string folder = dir.file("job a b&c^d $x \xE4\xBD\x9C\xE4\xB8\x9A"); // 作业
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const JobScriptDialect& dialect = systemJobScriptDialect();
    const std::string script = folder + (dialect.kind() == ScriptKind::Batch ? "/job.bat" : "/job.sh");
    std::string command = dialect.quote(processChildPath());
    for (const std::string word : {"out", "job-out|", "err", "job-err|", "args", "a b"})
        command += " " + dialect.quote(word);
    // The words are ASCII: the same bytes in GBK, which batch files are read in.
    mis::test::writeFile(script, dialect.jobText(command, false));
    auto p = createProcessRunner();
    p->startScript(script);
    const std::string out = drain(*p);
    p->waitForFinished();
    EXPECT_EQ(out, "job-out|job-err|[a b]");
    EXPECT_EQ(p->exitStatus(), 0);

    command = dialect.quote(processChildPath()) + " " + dialect.quote("exit") + " " + dialect.quote("3");
    mis::test::writeFile(script, dialect.jobText(command, false));
    p = createProcessRunner();
    p->startScript(script);
    EXPECT_EQ(drain(*p), "");
    p->waitForFinished();
    EXPECT_EQ(p->exitStatus(), 3);
}

// A child that started a grandchild which holds the output and never ends: terminate() and
// kill() end both, so the output ends, and the child counts as ended by the signal (on Windows,
// with the exit code of one).
TEST(ProcessRunner, TerminateAndKillEndTheWholeTree) {
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "kill" : "terminate");
        ChildConnections connections;
        auto p = createProcessRunner();
        p->start(processChildPath(),
                 {"connect", connections.port(), "grandchild", connections.port(), "hang"});
        QTcpSocket* child = connections.accept();
        QTcpSocket* grandchild = connections.accept();
        ASSERT_TRUE(child && grandchild);
        const std::string out = readUntil(*p, "grandchild|");
        ASSERT_EQ(out, "grandchild|");
        EXPECT_FALSE(p->isFinished());
        EXPECT_EQ(p->exitStatus(), -1);

        hard ? p->kill() : p->terminate();
        drain(*p);
        EXPECT_TRUE(p->outputEnded()) << "the grandchild kept the pipe open";
        p->waitForFinished();
        EXPECT_TRUE(p->endedBySignal());
        EXPECT_EQ(p->exitStatus(), 128 + (hard ? 9 : 15));
        EXPECT_TRUE(ChildConnections::ended(child));
        EXPECT_TRUE(ChildConnections::ended(grandchild));
    }
}

TEST(ProcessRunner, DestroyingTheRunnerEndsTheWholeTree) {
    ChildConnections connections;
    auto p = createProcessRunner();
    p->start(processChildPath(), {"connect", connections.port(), "grandchild", connections.port(), "hang"});
    QTcpSocket* child = connections.accept();
    QTcpSocket* grandchild = connections.accept();
    ASSERT_TRUE(child && grandchild);
    p.reset();
    EXPECT_TRUE(ChildConnections::ended(child));
    EXPECT_TRUE(ChildConnections::ended(grandchild));
}

TEST(ProcessRunner, ProgramThatCannotStartRaisesWithTheReason) {
    mis::test::TempDir dir;
    const std::string missing = dir.file("no such program");
    auto p = createProcessRunner();
    try {
        p->start(missing, {});
        FAIL() << "no exception";
    } catch (const mis::platform::Error& e) {
        // "cannot start PATH: " and the system's reason
        const std::string what = e.what();
        const std::string head = "cannot start " + missing + ": ";
        EXPECT_EQ(what.substr(0, head.size()), head) << what;
        EXPECT_GT(what.size(), head.size() + 3) << what;
    }
    EXPECT_TRUE(p->isFinished());
    EXPECT_EQ(p->exitStatus(), -1);
}

} // namespace
