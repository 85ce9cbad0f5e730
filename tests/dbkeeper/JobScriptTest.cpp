// Job files: every path and the address reach the client as one unchanged word, and the
// password survives the option-file reader of the clients.
#include "shared/backup/JobScript.h"
#include "platform/JobScriptDialect.h"
#include "shared/backup/DumpJob.h"
#include "support/Installation.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using mis::backup::DumpJob;
using mis::backup::JobScript;
using mis::test::Installation;

namespace {

std::string shellQuote(const std::string& word) {
    return mis::platform::jobScriptDialect(mis::platform::ScriptKind::PosixShell).quote(word);
}
std::string batchQuote(const std::string& word) {
    return mis::platform::jobScriptDialect(mis::platform::ScriptKind::Batch).quote(word);
}

const std::vector<std::string> kNastyWords = {
    "plain",
    "two words",
    "a&b",
    "100%",
    "it's",
    "say \"hi\"",
    "x;touch CANARY",
    "$(touch CANARY)",
    "`touch CANARY`",
    "$HOME",
    "*",
    "中文 目录",
    "back\\slash",
    "|cat>CANARY",
    "-rf",
    "",
    "tab\there",
    "'",
    "''\\'",
    "line\nbreak",
};

// Runs text as a job file in folder; returns the exit status.
int runShell(const std::string& folder, const std::string& text) {
    const std::string path = folder + "job.sh";
    Installation::writeAll(path, text);
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(folder));
    p.start("/bin/sh", {QString::fromStdString(path)});
    p.waitForFinished();
    return p.exitCode();
}

TEST(JobScript, ShellWordsArriveUnchangedAndRunNothing) {
    Installation inst;
    // A client stand-in that writes each argument between markers.
    inst.setClient("show args", "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done");
    for (const std::string& word : kNastyWords) {
        SCOPED_TRACE(word);
        const std::string out =
            inst.folder() + "out " + std::to_string(&word - kNastyWords.data()) + " " + word + ".txt";
        if (word.find('/') != std::string::npos || word.find('\n') != std::string::npos)
            continue; // not a file name; still checked as an argument below
        const std::string text =
            JobScript::compose(JobScript::Kind::PosixShell, inst.file("show args"),
                               {{"-h", word}, {"", word}}, JobScript::Redirect::StdoutTo, out, true);
        EXPECT_EQ(runShell(inst.folder(), text), 0);
        EXPECT_EQ(Installation::readAll(out), "<-h" + word + ">\n<" + word + ">\n");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(inst.file("CANARY"))));
    }
    // Words that cannot be file names, as arguments.
    for (const std::string& word : {std::string("a/b;touch CANARY"), std::string("line\nbreak")}) {
        const std::string out = inst.folder() + "args.txt";
        const std::string text = JobScript::compose(JobScript::Kind::PosixShell, inst.file("show args"),
                                                    {{"", word}}, JobScript::Redirect::StdoutTo, out, false);
        EXPECT_EQ(runShell(inst.folder(), text), 0);
        EXPECT_EQ(Installation::readAll(out), "<" + word + ">\n");
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(inst.file("CANARY"))));
}

TEST(JobScript, ExitStatusIsTheClientsAndOkOnlyAfterSuccess) {
    Installation inst;
    inst.setClient("client", "echo complaint >&2; exit 3");
    const std::string failing = JobScript::compose(JobScript::Kind::PosixShell, inst.file("client"), {},
                                                   JobScript::Redirect::StdoutTo, inst.file("out"), true);
    EXPECT_EQ(runShell(inst.folder(), failing), 3);

    inst.setClient("client", "cat");
    Installation::writeAll(inst.file("in put.sql"), "data\n");
    const std::string reading =
        JobScript::compose(JobScript::Kind::PosixShell, inst.file("client"), {},
                           JobScript::Redirect::StdinFrom, inst.file("in put.sql"), false);
    EXPECT_EQ(runShell(inst.folder(), reading), 0);
}

TEST(JobScript, BatchQuotingDoublesPercentAndQuotesEveryWord) {
    struct Case {
        std::string word, quoted;
    } cases[] = {
        {"C:\\My Data\\a&b.sql", "\"C:\\My Data\\a&b.sql\""},
        {"100%", "\"100%%\""},
        {"%PATH%", "\"%%PATH%%\""},
        {"x;y|z>w", "\"x;y|z>w\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(batchQuote(c.word), c.quoted);
    const std::string text =
        JobScript::compose(JobScript::Kind::Batch, "C:\\MIS\\DBBackup.exe", {{"-h", "10.0.0.1"}},
                           JobScript::Redirect::StdoutTo, "D:\\b k\\x.sql", true);
    EXPECT_EQ(text, "@echo off\r\n\"C:\\MIS\\DBBackup.exe\" -h\"10.0.0.1\" >\"D:\\b k\\x.sql\"\r\n"
                    "if errorlevel 1 exit /b %errorlevel%\r\necho OK\r\n");
}

// The command interpreter reads a batch file in the system's code page: Chinese folder names
// go in as GBK, and a name GBK cannot hold is refused instead of reaching it as '?'.
TEST(JobScript, BatchFileIsGbkAndRefusesWhatGbkCannotHold) {
    const std::string text = JobScript::compose(JobScript::Kind::Batch, "C:\\维斯\\DBBackup.exe", {},
                                                JobScript::Redirect::StdoutTo, "D:\\备份\\x.sql", true);
    EXPECT_NE(text.find("\"C:\\\xCE\xAC\xCB\xB9\\DBBackup.exe\" >\"D:\\\xB1\xB8\xB7\xDD\\x.sql\""),
              std::string::npos);
    EXPECT_THROW(JobScript::compose(JobScript::Kind::Batch, "C:\\MIS\\DBBackup.exe", {},
                                    JobScript::Redirect::StdoutTo, "D:\\\xF0\x9F\x98\x80\\x.sql", true),
                 std::runtime_error);
    // Shell scripts stay UTF-8.
    const std::string shell = JobScript::compose(JobScript::Kind::PosixShell, "/opt/维斯/DBBackup", {},
                                                 JobScript::Redirect::StdoutTo, "/srv/备份/x.sql", true);
    EXPECT_NE(shell.find("维斯"), std::string::npos);
}

// The clients' own option-file reader must give back the exact password.
TEST(JobScript, OptionFileKeepsThePasswordWhole) {
    Installation inst;
    for (const std::string pw : {"RiverOak#~+$", "a\"b", "back\\slash#", "  blanks  ", "'single'", ";#x"}) {
        SCOPED_TRACE(pw);
        const std::string path = inst.file("opt.cnf");
        Installation::writeAll(path, DumpJob::optionFileText(pw));
        QProcess p;
        p.start("my_print_defaults", {"--defaults-extra-file=" + QString::fromStdString(path), "client"});
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.readAllStandardOutput().toStdString(), "--password=" + pw + "\n");
    }
}

TEST(JobScript, BackupJobLineCarriesTheConsistencyOptionsAndNoPassword) {
    Installation inst;
    mis::backup::DumpJobSpec spec;
    spec.kind = mis::backup::JobKind::Backup;
    spec.programFolder = inst.folder();
    spec.host = "db host";
    spec.password = "RiverOak#~+$";
    spec.dataFile = inst.file("daily.sql");
    const std::string text = DumpJob(spec).jobScript("/tmp/opt file");
    EXPECT_EQ(text.find("RiverOak"), std::string::npos);
    const std::string expected = shellQuote(inst.file("DBBackup")) +
                                 " --defaults-extra-file='/tmp/opt file' -h'db host' -P4600 -u'root'"
                                 " --single-transaction --routines --events --triggers"
                                 " --default-character-set=binary 'VesparinMIS' >" +
                                 shellQuote(inst.file("daily.sql.part")) + " && echo OK\n";
    EXPECT_EQ(text, "#!/bin/sh\n" + expected);

    spec.kind = mis::backup::JobKind::Restore;
    const std::string restore = DumpJob(spec).jobScript("/tmp/o");
    EXPECT_EQ(restore,
              "#!/bin/sh\n" + shellQuote(inst.file("DBRestore")) +
                  " --defaults-extra-file='/tmp/o' -h'db host' -P4600 -u'root' --default-character-set=gbk"
                  " 'VesparinMIS' <" +
                  shellQuote(inst.file("daily.sql")) + "\n");
}

} // namespace
