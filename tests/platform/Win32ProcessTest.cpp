// The Windows pieces that start programs: command lines that split back into the arguments
// given, batch files run by the command interpreter with awkward paths, a job's whole tree
// ended at once.
#include "platform/ProcessRunner.h"
#include "platform/ScriptKind.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WinApi.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <shellapi.h>

using namespace mis::platform;

namespace {

std::vector<std::wstring> splitLikeTheRuntime(const std::wstring& line) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::wstring> out(argv, argv + argc);
    ::LocalFree(argv);
    return out;
}

TEST(CommandLine, EveryArgumentSplitsBackUnchanged) {
    const std::vector<std::wstring> args{
        L"plain",        L"",          L"two words",       L"tab\there",         L"say \"hi\"",
        L"C:\\dir\\",    L"C:\\a b\\", L"back\\\\\"slash", L"\\\\server\\share", L"\u4E2D\u6587 \u8DEF\u5F84",
        L"trailing\\\\", L"\"",        L"a\\b\\c"};
    const auto split = splitLikeTheRuntime(win32::buildCommandLine(L"C:\\Program Files\\x.exe", args));
    ASSERT_EQ(split.size(), args.size() + 1);
    EXPECT_EQ(split[0], L"C:\\Program Files\\x.exe");
    for (size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(split[i + 1], args[i]) << "argument " << i;
}

// Collects everything the child writes until its output ends (or the time is up).
std::string drain(ProcessRunner& p, std::chrono::seconds limit) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!p.outputEnded() && std::chrono::steady_clock::now() < deadline) {
        p.waitForOutput(100);
        out += p.readAvailable();
    }
    return out;
}

TEST(ProcessRunner, BatchFileInAFolderWithBlankAmpersandAndCaretRuns) {
    mis::test::TempDir dir;
    const std::string folder = dir.file("a b&c^d");
    std::filesystem::create_directory(folder);
    const std::string script = folder + "\\job.bat";
    mis::test::writeFile(script, "@echo off\r\necho out-line\r\necho err-line 1>&2\r\nexit /b 3\r\n");

    auto p = createProcessRunner();
    p->startScript(script);
    const std::string out = drain(*p, std::chrono::seconds(30));
    p->waitForFinished();
    EXPECT_NE(out.find("out-line"), std::string::npos) << out;
    EXPECT_NE(out.find("err-line"), std::string::npos) << out;
    EXPECT_EQ(p->exitStatus(), 3);
    EXPECT_EQ(systemScriptKind(), ScriptKind::Batch);
}

TEST(ProcessRunner, KillEndsTheWholeTreeAndTheOutput) {
    mis::test::TempDir dir;
    // The batch file starts a second interpreter that never ends on its own; it holds the
    // output pipe, so the output ends only when it is gone too.
    mis::test::writeFile(dir.file("child.bat"), "@echo off\r\n:again\r\ngoto again\r\n");
    mis::test::writeFile(dir.file("parent.bat"),
                         "@echo off\r\necho started\r\ncmd /d /c \"" + dir.file("child.bat") + "\"\r\n");
    auto p = createProcessRunner();
    p->startScript(dir.file("parent.bat"));
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.find("started") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        p->waitForOutput(100);
        out += p->readAvailable();
    }
    ASSERT_NE(out.find("started"), std::string::npos);
    EXPECT_FALSE(p->isFinished());

    p->kill();
    drain(*p, std::chrono::seconds(30));
    EXPECT_TRUE(p->outputEnded()) << "a grandchild kept the pipe open";
    p->waitForFinished();
    EXPECT_EQ(p->exitStatus(), 128 + 9);
}

TEST(ProcessRunner, MissingProgramRaisesWithTheSystemsReason) {
    auto p = createProcessRunner();
    try {
        p->start("C:\\no\\such\\program.exe", {});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("program.exe"), std::string::npos) << e.what();
    }
}

} // namespace
