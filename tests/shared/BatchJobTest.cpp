// Batch job files under the system's command interpreter: every word reaches the client as
// written and the output lands at the exact path, whatever blanks, &, %, ^, parentheses and
// Chinese characters the names carry, and whatever the machine says about delayed expansion.
// Runs in code page 936, as on the target systems.
#include "platform/ProcessRunner.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WinApi.h"
#include "shared/backup/JobScript.h"
#include "support/TempDir.h"
#include "uninstall/RemovalScript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using mis::backup::JobScript;

namespace {

std::string native(const std::string& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
}

std::string readWithoutCr(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return "(missing)";
    std::string text = f.readAll().toStdString();
    std::erase(text, '\r');
    return text;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Runs the job file; its exit status and what it printed.
std::pair<int, std::string> runJob(const std::string& jobFile) {
    auto runner = mis::platform::createProcessRunner();
    runner->startScript(jobFile);
    std::string output;
    while (!runner->isFinished() || !runner->outputEnded())
        if (runner->waitForOutput(200))
            output += runner->readAvailable();
    runner->waitForFinished();
    return {runner->exitStatus(), output};
}

TEST(BatchJob, WordsAndPathsReachTheClientUnchanged) {
    mis::test::TempDir dir;
    // The client sits in a folder whose name the interpreter would otherwise take apart.
    const std::string folder = dir.path() + "程序 & 100% (x)^!/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string client = folder + "DBBackup.exe";
    ASSERT_TRUE(QFile::copy(QStringLiteral(MIS_JOB_ARGS_PROBE), QString::fromStdString(client)));

    const std::vector<std::string> words = {"plain", "two words", "a&b",        "100%",      "%PATH%",
                                            "x^y",   "(p)",       "semi;colon", "中文 目录", "!bang!",
                                            "it's",  "a,b=c",     "a|b>c<d"};
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        SCOPED_TRACE(word);
        // Words that cannot be part of a file name are checked as arguments only.
        const bool fileName = word.find_first_of("|<>") == std::string::npos;
        const std::string out = folder + "out " + std::to_string(i) + (fileName ? " " + word : "") + ".txt";
        const std::string text =
            JobScript::compose(JobScript::Kind::Batch, native(client), {{"-h", word}, {"", word}},
                               JobScript::Redirect::StdoutTo, native(out), true);
        const std::string job = folder + "bak.bat";
        writeBytes(job, text);
        const auto [status, printed] = runJob(native(job));
        EXPECT_EQ(status, 0) << printed;
        EXPECT_NE(printed.find("OK"), std::string::npos) << printed;
        EXPECT_EQ(readWithoutCr(out), "<-h" + word + ">\n<" + word + ">\n");
    }
}

TEST(BatchJob, ClientsExitStatusIsTheJobsAndNoOkFollowsAFailure) {
    mis::test::TempDir dir;
    const std::string missing = dir.path() + "no such client.exe";
    const std::string text =
        JobScript::compose(JobScript::Kind::Batch, native(missing), {}, JobScript::Redirect::StdoutTo,
                           native(dir.path() + "x.sql"), true);
    writeBytes(dir.path() + "bak.bat", text);
    const auto [status, printed] = runJob(native(dir.path() + "bak.bat"));
    EXPECT_NE(status, 0);
    EXPECT_EQ(printed.find("OK"), std::string::npos) << printed;
}

// Delayed expansion switched on for the interpreter, as a machine's registry may do
// (HKCU\Software\Microsoft\Command Processor, DelayedExpansion = 1): every '!' in a line then
// starts a variable reference. The value is restored afterwards.
class DelayedExpansionInRegistry {
  public:
    DelayedExpansionInRegistry() {
        DWORD size = sizeof m_old;
        m_had = ::RegGetValueW(HKEY_CURRENT_USER, kKey, L"DelayedExpansion", RRF_RT_REG_DWORD, nullptr,
                               &m_old, &size) == ERROR_SUCCESS;
        const DWORD on = 1;
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"DelayedExpansion", REG_DWORD, &on, sizeof on);
    }
    ~DelayedExpansionInRegistry() {
        if (m_had)
            ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"DelayedExpansion", REG_DWORD, &m_old, sizeof m_old);
        else
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"DelayedExpansion");
    }

  private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Command Processor";
    DWORD m_old = 0;
    bool m_had = false;
};

// The script run as the suite runs it, with delayed expansion on in the registry. wine's
// interpreter reads no such value; a "/v:on" before the suite's own switches stands for it there
// (the interpreter takes the last switch), so the run shows on wine what the registry does on
// Windows.
void runWithDelayedExpansionOn(const std::string& script, bool registryOnly) {
    DelayedExpansionInRegistry registry;
    if (registryOnly) {
        runJob(native(script));
        return;
    }
    const std::wstring cmd = mis::platform::win32::commandInterpreter();
    std::wstring line = L"\"" + cmd + L"\" /v:on " +
                        mis::platform::win32::batchArguments(mis::platform::win32::wide(native(script)));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &si, &pi));
    ::WaitForSingleObject(pi.hProcess, 60000);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
}

// A backup into a folder named a!b!c, and the removal script of an installation folder of that
// name: with delayed expansion on, "a!b!c" would read "ac", the dump would go nowhere and
// rd /S /Q would delete the neighbour "ac" instead.
TEST(BatchJob, ExclamationMarksInPathsHoldWithDelayedExpansionOn) {
    for (const bool registryOnly : {true, false}) {
        SCOPED_TRACE(registryOnly ? "registry" : "switch before the suite's");
        mis::test::TempDir dir;
        const std::string folder = dir.path() + "a!b!c/";
        const std::string neighbour = dir.path() + "ac/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(neighbour)));
        writeBytes(neighbour + "keep.txt", "keep");

        const std::string client = folder + "DBBackup.exe";
        ASSERT_TRUE(QFile::copy(QStringLiteral(MIS_JOB_ARGS_PROBE), QString::fromStdString(client)));
        const std::string out = folder + "x!y!.sql";
        writeBytes(folder + "bak.bat",
                   JobScript::compose(JobScript::Kind::Batch, native(client), {{"-h", "h!o!st"}},
                                      JobScript::Redirect::StdoutTo, native(out), true));
        runWithDelayedExpansionOn(folder + "bak.bat", registryOnly);
        EXPECT_EQ(readWithoutCr(out), "<-hh!o!st>\n");

        mis::uninstall::RemovalScriptInput input;
        input.folder = native(folder);
        input.serverProgram = native(folder + "Data/Bin/mysqld.exe");
        const std::string script = mis::uninstall::writeScriptFile(
            dir.path(), "Uninstall", ".bat",
            mis::uninstall::removalScriptText(mis::platform::ScriptKind::Batch, input));
        runWithDelayedExpansionOn(script, registryOnly);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder)));
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(neighbour + "keep.txt")));
    }
}

} // namespace
