// The one process runner (POSIX): output and errors captured in order and completely, exit
// status or signal, the whole process group ended by terminate() and kill(), and a program that
// cannot be started reported with the system's reason.
#include "platform/ProcessRunner.h"
#include "platform/Error.h"
#include "support/FileBytes.h"
#include "support/ProcessEnd.h"
#include "support/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace mis::platform;

namespace {

// Everything the child writes until its output ends, or until the time is up.
std::string drain(ProcessRunner& p, std::chrono::seconds limit = std::chrono::seconds(30)) {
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.find(what) == std::string::npos && !p.outputEnded() &&
           std::chrono::steady_clock::now() < deadline) {
        p.waitForOutput(100);
        out += p.readAvailable();
    }
    return out;
}

TEST(ProcessRunner, OutputAndErrorsArriveInOrderAndWhole) {
    auto p = createProcessRunner();
    // 1 MiB on standard output after a line on each channel: more than any pipe buffer.
    p->start("/bin/sh", {"-c", "echo out; echo err >&2; head -c 1048576 /dev/zero | tr '\\0' x; exit 7"});
    const std::string out = drain(*p);
    p->waitForFinished();
    ASSERT_GE(out.size(), 8u + 1048576u);
    EXPECT_EQ(out.substr(0, 8), "out\nerr\n");
    EXPECT_EQ(out.size(), 8u + 1048576u);
    EXPECT_EQ(out.find_first_not_of('x', 8), std::string::npos);
    EXPECT_EQ(p->exitStatus(), 7);
    EXPECT_FALSE(p->endedBySignal());
}

TEST(ProcessRunner, JobScriptRunsWithTheInterpreterAndArgumentsStayWhole) {
    mis::test::TempDir dir;
    const std::string script = dir.file("job 作业 $x.sh");
    mis::test::writeFile(script, "printf '%s|' \"$0\"\nexit 3\n");
    auto p = createProcessRunner();
    p->startScript(script);
    EXPECT_EQ(drain(*p), script + "|");
    p->waitForFinished();
    EXPECT_EQ(p->exitStatus(), 3);
}

TEST(ProcessRunner, SignalEndIsReportedAsSuch) {
    auto p = createProcessRunner();
    p->start("/bin/sh", {"-c", "kill -TERM $$"});
    p->waitForFinished();
    EXPECT_TRUE(p->endedBySignal());
    EXPECT_EQ(p->exitStatus(), 128 + 15);
}

// A child that started a grandchild in the background: terminate() and kill() reach the whole
// group, so the grandchild does not live on holding the output pipe.
TEST(ProcessRunner, TerminateAndKillEndTheWholeTree) {
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "kill" : "terminate");
        auto p = createProcessRunner();
        p->start("/bin/sh", {"-c", "sleep 60 & echo pid=$!; wait"});
        const std::string out = readUntil(*p, "\n");
        const size_t at = out.find("pid=");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string grandchild = out.substr(at + 4, out.find('\n', at) - at - 4);
        EXPECT_FALSE(p->isFinished());

        hard ? p->kill() : p->terminate();
        drain(*p);
        EXPECT_TRUE(p->outputEnded()) << "the grandchild kept the pipe open";
        p->waitForFinished();
        EXPECT_TRUE(p->endedBySignal());
        EXPECT_EQ(p->exitStatus(), 128 + (hard ? 9 : 15));
        EXPECT_TRUE(mis::test::ended(mis::test::waitForProcessEnd(grandchild)))
            << "grandchild " << grandchild;
    }
}

TEST(ProcessRunner, ProgramThatCannotStartRaisesWithTheReason) {
    mis::test::TempDir dir;
    auto p = createProcessRunner();
    try {
        p->start(dir.file("no such program"), {});
        FAIL() << "no exception";
    } catch (const mis::platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no such program"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(p->isFinished());
    EXPECT_EQ(p->exitStatus(), -1);
}

TEST(ProcessRunner, DestroyingTheRunnerEndsItsChild) {
    std::string child;
    {
        auto p = createProcessRunner();
        p->start("/bin/sh", {"-c", "sleep 60 & echo pid=$!; wait"});
        const std::string out = readUntil(*p, "\n");
        const size_t at = out.find("pid=");
        ASSERT_NE(at, std::string::npos) << out;
        child = out.substr(at + 4, out.find('\n', at) - at - 4);
    }
    EXPECT_TRUE(mis::test::ended(mis::test::waitForProcessEnd(child))) << "left running: " << child;
}

} // namespace
