// The job core against stand-in clients: what counts as success, what is left on disk, how the
// password travels, and how output and cancellation are handled.
#include "shared/backup/DumpJob.h"
#include "shared/Gbk.h"
#include "shared/backup/ClientError.h"
#include "support/Installation.h"
#include "support/ProcessEnd.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using mis::backup::DumpJob;
using mis::backup::DumpJobFailure;
using mis::backup::DumpJobResult;
using mis::backup::DumpJobSpec;
using mis::backup::JobKind;
using mis::test::Installation;

namespace {

const std::string kRecord = "here=$(dirname \"$0\")\n"
                            "printf '%s\\n' \"$@\" > \"$here/args.txt\"\n"
                            "opt=${1#--defaults-extra-file=}\n"
                            "stat -c %a \"$opt\" > \"$here/optmode.txt\"\n"
                            "cat \"$opt\" > \"$here/optcontent.txt\"\n";
// The last line printed is the completion marker that endsWithCompletionLine looks for; a client
// that exits with status 0 without that final line counts as DumpIncomplete.
const std::string kGoodDump = "echo '-- dump of the test'\necho 'INSERT INTO t VALUES (1);'\n"
                              "echo '-- Dump completed on 2026-01-01  0:00:00'\n";

class DumpJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Option files go to a folder of this test, so that what is left there can be seen.
        m_oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        // The last argument 1 replaces a value that is already set; the earlier value was saved
        // just above so TearDown can put it back.
        setenv("TMPDIR", m_tmp.path().c_str(), 1);
        // The name holds a space, an ampersand and an apostrophe, so any unquoted pass through a
        // shell or a job file would split or misread it.
        m_target = m_data.file("daily backup & co's.sql");
    }
    // Runs after every test, so every test also proves the job removed its option file; the filter
    // counts hidden files and leaves out "." and "..".
    void TearDown() override {
        EXPECT_TRUE(QDir(QString::fromStdString(m_tmp.path()))
                        .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << "an option file was left behind";
        // An empty saved value is taken as unset, so a TMPDIR that was set to an empty string is
        // removed rather than restored.
        if (m_oldTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
    }

    // The password holds #, ~, + and $, so the checks show it reaches the option file quoted and
    // unchanged, and never reaches the argument list.
    DumpJobSpec spec(JobKind kind, const std::string& file) {
        DumpJobSpec s;
        s.kind = kind;
        s.programFolder = m_inst.folder();
        s.host = "127.0.0.1";
        s.password = "RiverOak#~+$";
        s.dataFile = file;
        return s;
    }
    static bool exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }
    std::string recorded(const char* name) const { return Installation::readAll(m_inst.file(name)); }

    Installation m_inst;
    mis::test::TempDir m_data, m_tmp;
    std::string m_oldTmp, m_target;
};

// The client records its arguments and option file, then the mode of bak.bat in the data folder,
// then the mode of its own standard output (fd 1, followed through /proc with -L), and prints a
// good dump. The job must land the part file under the target name, delete bak.bat, report OK in
// its output and leave no option file.
TEST_F(DumpJobTest, GoodBackupLandsUnderTheTargetNameAndThePasswordOnlyInTheOptionFile) {
    // The modes of the job file and of the dump being written (the client's standard output).
    m_inst.setClient("DBBackup",
                     kRecord + "stat -c %a '" + m_data.file("bak.bat") + "' > \"$here/jobmode.txt\"\n" +
                         "m=$(stat -L -c %a /proc/$$/fd/1) && echo \"$m\" > \"$here/partmode.txt\"\n" +
                         kGoodDump);
    // 0x6644 in Qt's permission flags is owner and user read/write plus group and other read; it
    // shows that replacing the backup does not carry those read bits over.
    Installation::writeAll(m_target, "an older backup, readable by all\n");
    QFile::setPermissions(QString::fromStdString(m_target), QFileDevice::Permissions(0x6644));
    DumpJob job(spec(JobKind::Backup, m_target));
    const DumpJobResult r = job.run();
    EXPECT_TRUE(r.ok) << r.errorText;
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.errorText, "");
    EXPECT_NE(r.output.find("OK"), std::string::npos);
    EXPECT_TRUE(DumpJob::endsWithCompletionLine(m_target));
    EXPECT_FALSE(exists(m_target + ".part"));
    EXPECT_FALSE(exists(m_data.file("bak.bat")));

    const std::string args = recorded("args.txt");
    // rfind with position 0 is a prefix test: the first argument is the option file, and that file
    // lies inside this test's TMPDIR.
    EXPECT_EQ(args.rfind("--defaults-extra-file=" + m_tmp.path(), 0), 0u) << args; // first argument
    // The password must not appear anywhere in the client's arguments.
    EXPECT_EQ(args.find("RiverOak"), std::string::npos);
    EXPECT_NE(args.find("-h127.0.0.1\n"), std::string::npos);
    EXPECT_NE(args.find("--single-transaction\n--routines\n--events\n--triggers\n"
                        "--default-character-set=binary\nVesparinMIS\n"),
              std::string::npos)
        << args;
    // Mode 600 is owner read and write only; the content is a [client] section with the password
    // in double quotes, byte for byte.
    EXPECT_EQ(recorded("optmode.txt"), "600\n");
    EXPECT_EQ(recorded("optcontent.txt"), "[client]\npassword=\"RiverOak#~+$\"\n");
    // A dump holds every stored password: the job file, the part file and the backup are the
    // owner's only, also where an older backup was readable by all.
    EXPECT_EQ(recorded("jobmode.txt"), "600\n");
    EXPECT_EQ(recorded("partmode.txt"), "600\n");
    // 0x6600 keeps only the owner and user read/write bits, so the group and other bits of the
    // older file are gone.
    EXPECT_EQ(QFile::permissions(QString::fromStdString(m_target)), QFileDevice::Permissions(0x6600));
}

// Every case runs over an older good backup with the same name. However the client fails, that
// file must stay byte for byte. No .part file and no bak.bat may remain, and the error text must
// never say OK.
TEST_F(DumpJobTest, FailedBackupLeavesNoFileThatLooksLikeABackup) {
    struct Case {
        const char* name;
        std::string client;
        DumpJobFailure failure;
        // Text that errorText must contain; the empty string is found in any text, so those cases
        // check only the failure kind.
        const char* words;
    } cases[] = {
        {"client error", "echo 'mariadb-dump: Got error: 1045: \"Access denied\"' >&2\nexit 2\n",
         DumpJobFailure::ClientFailed, "Access denied"},
        {"partial dump then error",
         "echo 'INSERT INTO t VALUES (1);'\necho 'mariadb-dump: Error 2013: Lost connection' >&2\nexit 2\n",
         DumpJobFailure::ClientFailed, "Lost connection"},
        {"exit 0 without completion line", "echo 'INSERT INTO t VALUES (1);'\nexit 0\n",
         DumpJobFailure::DumpIncomplete, ""},
        {"empty dump", "exit 0\n", DumpJobFailure::DumpIncomplete, ""},
        {"killed client", "echo '-- partial'\nkill -9 $$\n", DumpJobFailure::ClientFailed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An older good backup of the same name must survive a failed run untouched.
        Installation::writeAll(m_target, "old\n-- Dump completed on 2020-01-01\n");
        m_inst.setClient("DBBackup", c.client);
        // A fresh job for each case, so no state carries over between runs.
        const DumpJobResult r = DumpJob(spec(JobKind::Backup, m_target)).run();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_NE(r.errorText.find(c.words), std::string::npos) << r.errorText;
        EXPECT_EQ(r.errorText.find("OK"), std::string::npos);
        EXPECT_EQ(Installation::readAll(m_target), "old\n-- Dump completed on 2020-01-01\n");
        EXPECT_FALSE(exists(m_target + ".part"));
        EXPECT_FALSE(exists(m_data.file("bak.bat")));
    }
    // With no older backup, a failed first run must leave the data folder empty: no target, no
    // part file and no job file.
    QFile::remove(QString::fromStdString(m_target));
    m_inst.setClient("DBBackup", "exit 1\n");
    EXPECT_FALSE(DumpJob(spec(JobKind::Backup, m_target)).run().ok);
    EXPECT_TRUE(QDir(QString::fromStdString(m_data.path())).isEmpty())
        << "nothing is left after a failed first backup";
}

// In a shared folder someone may have placed links under the names the job writes to: the job
// makes its files new and never writes through them.
TEST_F(DumpJobTest, LinksUnderTheJobsFileNamesAreNotFollowed) {
    // Before the run, both bak.bat and the part file name are symbolic links to a file outside the
    // data folder. The run still succeeds and that file keeps its content, so the job replaced the
    // links instead of opening through them.
    m_inst.setClient("DBBackup", kGoodDump);
    const std::string victim = m_inst.file("victim");
    Installation::writeAll(victim, "precious");
    // The braced list builds an initializer_list of two paths, and the loop links each one to
    // victim.
    for (const std::string& link : {m_data.file("bak.bat"), m_target + ".part"})
        ASSERT_TRUE(QFile::link(QString::fromStdString(victim), QString::fromStdString(link)));
    const DumpJobResult r = DumpJob(spec(JobKind::Backup, m_target)).run();
    EXPECT_TRUE(r.ok) << r.errorText;
    EXPECT_EQ(Installation::readAll(victim), "precious");
    EXPECT_TRUE(DumpJob::endsWithCompletionLine(m_target));
}

// The target's folder is a plain file, so nothing can be created in it. The job fails with
// JobFileNotWritable and names bak.bat. No args.txt proves the client never started.
TEST_F(DumpJobTest, UnwritableTargetFolderFailsBeforeAnythingRuns) {
    m_inst.setClient("DBBackup", kRecord + kGoodDump);
    Installation::writeAll(m_data.file("plain file"), "x");
    const DumpJobResult r = DumpJob(spec(JobKind::Backup, m_data.file("plain file") + "/x.sql")).run();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, DumpJobFailure::JobFileNotWritable);
    EXPECT_NE(r.errorText.find("bak.bat"), std::string::npos);
    EXPECT_FALSE(exists(m_inst.file("args.txt")));
}

// The client's error stream is drained as it comes: a client that writes megabytes of
// warnings is never held up by a full pipe.
TEST_F(DumpJobTest, ChattyClientIsDrainedCompletely) {
    // The client writes 40000 lines to standard error before the dump. If the job read that stream
    // only after the client ended, the client would block on a full pipe and the run would never
    // return.
    m_inst.setClient("DBBackup", "i=0\nwhile [ $i -lt 40000 ]; do echo \"warning line $i of a chatty "
                                 "client\" >&2; i=$((i+1)); done\n" +
                                     kGoodDump);
    DumpJob job(spec(JobKind::Backup, m_target));
    size_t seen = 0;
    // Each warning line is more than 30 bytes, so more than 40000 × 30 bytes must pass through the
    // handler.
    job.setOutputHandler([&seen](const std::string& chunk) { seen += chunk.size(); });
    const DumpJobResult r = job.run();
    EXPECT_TRUE(r.ok) << r.errorText.substr(0, 200);
    EXPECT_GT(seen, 40000u * 30);
    // r.output is capped at 64 KiB yet keeps the newest text: the last warning line, followed by
    // the OK line.
    EXPECT_LE(r.output.size(), 64u * 1024);
    EXPECT_NE(r.output.find("warning line 39999 of a chatty client\nOK\n"), std::string::npos);
}

// The client starts a background sleep, writes its pid and waits. The idle handler runs while the
// job waits and cancels once the pid file exists. The run must report Cancelled, end long before
// the 60 s sleep would, and leave neither the target nor the part file.
TEST_F(DumpJobTest, CancelEndsTheClientAndEverythingItStarted) {
    m_inst.setClient("DBBackup",
                     "echo partial\nsleep 60 &\necho $! > \"$(dirname \"$0\")/child.pid\"\nwait\n" +
                         kGoodDump);
    DumpJob job(spec(JobKind::Backup, m_target));
    int idles = 0;
    job.setIdleHandler(
        [&] {
            ++idles;
            if (exists(m_inst.file("child.pid")))
                job.cancel();
        },
        10);
    const DumpJobResult r = job.run();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, DumpJobFailure::Cancelled);
    EXPECT_GT(idles, 0);
    EXPECT_LT(r.elapsed.count(), 30000);
    // atoi ignores the newline that echo wrote after the pid.
    const int pid = std::atoi(recorded("child.pid").c_str());
    ASSERT_GT(pid, 0);
    // The background child is gone (or at most a zombie about to be reaped by init).
    const std::string stat = mis::test::waitForProcessEnd(std::to_string(pid));
    EXPECT_TRUE(mis::test::ended(stat)) << stat;
    EXPECT_FALSE(exists(m_target));
    EXPECT_FALSE(exists(m_target + ".part"));
}

// The source name holds quotes, a semicolon and a shell command, so the path must reach the client
// intact. The client must receive the file byte for byte on standard input, and no restore.bat may
// stay in the installation.
TEST_F(DumpJobTest, RestoreFeedsTheWholeFileAndReportsTheClientsError) {
    const std::string source = m_data.file("from \"there\" ; rm -rf x.sql");
    Installation::writeAll(source, "CREATE TABLE t (a INT);\n-- Dump completed on 2026-01-01  0:00:00\n");
    m_inst.setClient("DBRestore", kRecord + "cat > \"$here/received.sql\"\n");
    DumpJobResult r = DumpJob(spec(JobKind::Restore, source)).run();
    EXPECT_TRUE(r.ok) << r.errorText;
    EXPECT_EQ(recorded("received.sql"), Installation::readAll(source));
    // The source has no SET NAMES line, so the restore falls back to gbk.
    EXPECT_NE(recorded("args.txt").find("--default-character-set=gbk\nVesparinMIS\n"), std::string::npos);
    EXPECT_FALSE(exists(m_inst.file("restore.bat")));

    m_inst.setClient("DBRestore",
                     "cat >/dev/null\necho 'ERROR 1064 (42000) at line 1: You have an error' >&2\nexit 1\n");
    r = DumpJob(spec(JobKind::Restore, source)).run();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, DumpJobFailure::ClientFailed);
    EXPECT_EQ(r.errorText, "ERROR 1064 (42000) at line 1: You have an error");
    EXPECT_TRUE(exists(source)) << "the source is never touched";

    // The client quotes the statement it stopped at, which may be a whole table's INSERT: the
    // report carries its first error line, cut short; the full output stays in r.output.
    m_inst.setClient(
        "DBRestore",
        "cat >/dev/null\n"
        "printf 'ERROR 1366 (22007) at line 57: Incorrect string value near \\047' >&2\n"
        "i=0; while [ $i -lt 3000 ]; do printf '(%d,\\047some text\\047),' $i >&2; i=$((i+1)); done\n"
        "echo >&2\nexit 1\n");
    // The client writes one error line that runs on with 3000 quoted rows (\047 is printf's octal
    // escape for an apostrophe), well over 30000 bytes. errorText starts with that line but stays
    // under 400 bytes, while r.output keeps the whole text.
    r = DumpJob(spec(JobKind::Restore, source)).run();
    EXPECT_EQ(r.failure, DumpJobFailure::ClientFailed);
    EXPECT_EQ(r.errorText.rfind("ERROR 1366 (22007) at line 57: Incorrect string value near '(0,'some", 0),
              0u)
        << r.errorText.substr(0, 300);
    EXPECT_LT(r.errorText.size(), 400u);
    EXPECT_GT(r.output.size(), 30000u);
}

// Dumps are made in the binary character set; earlier ones said gbk. A restore reads each in
// the set it was written in.
TEST_F(DumpJobTest, RestoreReadsTheDumpInItsOwnCharacterSet) {
    // Each case writes a dump with a different head. dumpCharset must read binary or gbk, and the
    // restore must pass that set to the client right before the database name. A head with no SET
    // NAMES, or a name that is not a plain word, falls back to gbk, so the text after SET NAMES
    // never reaches the arguments.
    m_inst.setClient("DBRestore", kRecord + "cat >/dev/null\n");
    struct Case {
        const char* name;
        const char* head;
        const char* charset;
    } cases[] = {
        {"this version", "/*!40101 SET NAMES binary */;\n", "binary"},
        {"earlier version", "/*!40101 SET NAMES gbk */;\n", "gbk"},
        {"no SET NAMES", "CREATE TABLE t (a INT);\n", "gbk"},
        {"a name that is no word", "/*!40101 SET NAMES ' rm -rf / */;\n", "gbk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = m_data.file("dump.sql");
        Installation::writeAll(source,
                               std::string("-- header\n") + c.head + "-- Dump completed on 2026-01-01\n");
        EXPECT_EQ(DumpJob::dumpCharset(source), c.charset);
        const DumpJobResult r = DumpJob(spec(JobKind::Restore, source)).run();
        EXPECT_TRUE(r.ok) << r.errorText;
        EXPECT_NE(recorded("args.txt")
                      .find(std::string("\n--default-character-set=") + c.charset + "\nVesparinMIS\n"),
                  std::string::npos)
            << recorded("args.txt");
    }
}

// Each bad source is refused by the job's own checks: args.txt never appears, so the client never
// started. A missing file gives SourceMissing. Anything whose last line is not the completion
// marker on its own line gives SourceIncomplete, including binary data, a cut INSERT and an empty
// file.
TEST_F(DumpJobTest, RestoreRefusesMissingAndIncompleteFilesBeforeTheClientRuns) {
    m_inst.setClient("DBRestore", kRecord + "cat >/dev/null\n");
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
        DumpJobFailure failure;
    } cases[] = {
        {"missing", nullptr, DumpJobFailure::SourceMissing},
        {"not sql", "\x89PNG\r\n\x1a\n binary", DumpJobFailure::SourceIncomplete},
        {"truncated", "CREATE TABLE t (a INT);\nINSERT INTO t VALUES (1),(2",
         DumpJobFailure::SourceIncomplete},
        {"empty", "", DumpJobFailure::SourceIncomplete},
        {"marker not on its own line", "SELECT 1; -- Dump completed\n", DumpJobFailure::SourceIncomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One file per case, so an earlier case's file never stands in for a missing one.
        const std::string source = m_data.file(std::string(c.name) + ".sql");
        if (c.content)
            Installation::writeAll(source, c.content);
        const DumpJobResult r = DumpJob(spec(JobKind::Restore, source)).run();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_FALSE(exists(m_inst.file("args.txt")));
    }
    // A folder is not a file either.
    EXPECT_EQ(DumpJob(spec(JobKind::Restore, m_data.path())).run().failure, DumpJobFailure::SourceMissing);
}

// With default limits, the excerpt starts at the first line holding an error word and keeps up to
// three lines. Text with no error word yields its first non-blank line, trimmed. A line longer
// than 200 characters is cut there and gets "...", and empty output gives an empty excerpt.
TEST(ClientErrorExcerpt, FirstErrorLinesCutBetweenCharacters) {
    // The line is more than 500 characters long, so only its first 200 are kept.
    const std::string longLine = "ERROR 1064 (42000) at line 9: near '" + std::string(500, 'v') + "'";
    const std::string chinese = "ERROR 1146: 表格不存在";
    struct Case {
        const char* name;
        std::string output;
        std::string excerpt;
    } cases[] = {
        {"error line first among others",
         "Warning: using a password\nERROR 2002: Can't connect\nsecond\nthird\nfourth\n",
         "ERROR 2002: Can't connect\nsecond\nthird"},
        {"dump client's words", "mariadb-dump: Got error: 1045: Access denied\n",
         "mariadb-dump: Got error: 1045: Access denied"},
        {"no error word", "\n\n  killed  \n", "killed"},
        {"long line", longLine, longLine.substr(0, 200) + "..."},
        {"UTF-8 cut after a whole character", chinese, chinese},
        {"nothing", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mis::backup::clientErrorExcerpt(c.output), c.excerpt) << c.name;

    // Cut to 3 characters: UTF-8 and GBK text keep their last character whole.
    EXPECT_EQ(mis::backup::clientErrorExcerpt("error 数据库", 3, 3), "err...");
    // The cut counts characters, not bytes: three UTF-8 Chinese characters take nine bytes and all
    // three stay whole.
    EXPECT_EQ(mis::backup::clientErrorExcerpt("数据库损坏 error", 3, 3), "数据库...");
    const std::string gbk = mis::utf8ToGbk("数据库损坏 error");
    // In GBK each of these characters is two bytes, so the cut falls after byte 6, at the same
    // three characters.
    EXPECT_EQ(mis::backup::clientErrorExcerpt(gbk, 3, 3), mis::utf8ToGbk("数据库") + "...");
}

// The marker counts as the last line with or without a final newline, and with CRLF endings and
// trailing blank lines. It does not count when SQL follows it or when an extra space follows "--".
// An empty file and a missing file are never complete.
TEST(DumpJobFiles, CompletionLineIsTheLastLine) {
    mis::test::TempDir dir;
    struct Case {
        const char* text;
        bool complete;
    } cases[] = {
        {"x\n-- Dump completed on 2026-12-13  8:20:00\n", true},
        {"x\n-- Dump completed on 2026-12-13  8:20:00", true},
        {"x\r\n-- Dump completed on 2026-12-13\r\n\r\n", true},
        {"-- Dump completed\nINSERT INTO t VALUES (1);\n", false},
        {"x\n--  Dump completed\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Installation::writeAll(dir.file("f.sql"), c.text);
        EXPECT_EQ(DumpJob::endsWithCompletionLine(dir.file("f.sql")), c.complete) << c.text;
    }
    EXPECT_FALSE(DumpJob::endsWithCompletionLine(dir.file("none.sql")));
}

} // namespace
