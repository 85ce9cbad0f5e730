// The command lines Windows programs are started with: each splits back, by the rules every
// program's runtime reads its command line with, into the arguments given. (How they arrive
// in a real child is in ProcessRunnerTest.cpp.) And the language of the job files run here.
#include "platform/ScriptKind.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WinApi.h"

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

// Job files here are batch files, run by the command interpreter.
TEST(SystemScriptKind, IsBatch) {
    EXPECT_EQ(systemScriptKind(), ScriptKind::Batch);
}

} // namespace
