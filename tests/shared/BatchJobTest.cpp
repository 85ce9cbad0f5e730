// Batch job files under the system's command interpreter: every word reaches the client as
// written and the output lands at the exact path, whatever blanks, &, %, ^, parentheses and
// Chinese characters the names carry. Runs in code page 936, as on the target systems.
#include "platform/ProcessRunner.h"
#include "shared/backup/JobScript.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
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

} // namespace
