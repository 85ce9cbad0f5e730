// Jobs without a window (dbkeeper --backup/--restore): the same settings, login and job, the
// password never from an argument, and an exit status a scheduler can act on.
#include "dbkeeper/JobCommand.h"
#include "platform/ProgramFile.h"
#include "shared/IniFile.h"
#include "shared/InstallFolder.h"
#include "shared/MisIni.h"
#include "shared/SuiteSettings.h"
#include "shared/backup/DumpJob.h"
#include "shared/cipher/StringCipher.h"
#include "shared/cipher/SuitePassphrases.h"
#include "support/Installation.h"
#include "support/ProcessEnd.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sstream>

using mis::dbkeeper::JobCommand;
using mis::test::Installation;

namespace {

// Runs the backup and restore jobs without a window and checks their exit codes and error text.
// SetUp points the suite at a test installation with the real database clients except DBRestore,
// which is replaced by a script that copies its input into a file named received. It also adds two
// users to the test database, an administrator dbk_cron and a non-administrator dbk_user. run()
// passes JobCommand::run its arguments and standard input from strings and keeps the error text in
// m_err for the checks. The last two tests start the shipped binary through QProcess with no
// display settings, first for a whole backup and then for one stopped by SIGTERM.
class JobCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(m_db);
        ASSERT_TRUE(m_inst.useRealClients());
        // Restores are played by a stand-in: the shared database is not overwritten here (the
        // real restore is covered by the round trip on a scratch database).
        m_inst.setClient("DBRestore", "cat > \"$(dirname \"$0\")/received\"\n");
        mis::setInstallFolder(m_inst.folder());
        mis::writeServerAddress(m_inst.folder(), "127.0.0.1");
        // Cleared so that a value left in the environment cannot supply the password. Tests that
        // need it set it themselves.
        qunsetenv("DBKEEPER_PASSWORD");
        // Deletes rows left by an earlier run before the two users are inserted again.
        removeUsers();
        // Passwords are stored encrypted with the user-password index and passphrase, in the form
        // the login compares against.
        auto enc = [](const std::string& pw) {
            return mis::JiaMi(mis::kUserPasswordIndex, mis::SuiteSettings::userPasswordPassphrase(), pw);
        };
        // The two users differ in isAdmin, so refusing a non-administrator can be told apart from
        // refusing a wrong password.
        m_db.connection().execute(
            "INSERT INTO users (usercode, UserPass, isAdmin) VALUES ('dbk_cron', ?, 1), ('dbk_user', ?, 0)",
            {enc("night#1 pw"), enc("123456")});
    }
    void TearDown() override {
        mis::setInstallFolder("");
        qunsetenv("DBKEEPER_PASSWORD");
        // If the connection never opened, for example because SetUp stopped early, there is
        // nothing to delete.
        if (m_db.connection().isOpen())
            removeUsers();
    }
    // The escaped underscore limits the match to usercodes that start with a literal "dbk_". An
    // unescaped _ would match any character.
    void removeUsers() { m_db.connection().execute("DELETE FROM users WHERE usercode LIKE 'dbk\\_%'"); }

    // input is the whole standard input. "night#1 pw\n" supplies one password line, and ""
    // supplies none.
    int run(std::vector<std::string> args, const std::string& input = "") {
        std::istringstream in(input);
        std::ostringstream err;
        const int code = JobCommand::run(args, in, err);
        m_err = err.str();
        return code;
    }

    mis::test::TestDatabase m_db;
    Installation m_inst;
    mis::test::TempDir m_data;
    std::string m_err;
};

// The backup reads its password from standard input, and the restore reads it from
// DBKEEPER_PASSWORD with --user given first. A successful run leaves m_err empty.
TEST_F(JobCommandTest, BackupAndRestoreForAnAdministrator) {
    const std::string file = m_data.file("cron backup.sql");
    EXPECT_EQ(run({"--backup", file, "--user", "dbk_cron"}, "night#1 pw\n"), JobCommand::Ok) << m_err;
    EXPECT_TRUE(mis::backup::DumpJob::endsWithCompletionLine(file));
    EXPECT_EQ(m_err, "");

    qputenv("DBKEEPER_PASSWORD", "night#1 pw");
    EXPECT_EQ(run({"--user", "dbk_cron", "--restore", file}), JobCommand::Ok) << m_err;
    // The restore client must have received exactly the bytes of the dump on its input.
    EXPECT_EQ(Installation::readAll(m_inst.file("received")), Installation::readAll(file));
}

TEST_F(JobCommandTest, RefusalsAndFailuresGiveTheirStatusAndReason) {
    const std::string file = m_data.file("x.sql");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int code;
        const char* says;
    } cases[] = {
        {"password as an argument",
         {"--backup", file, "--user", "dbk_cron", "--password", "night#1 pw"},
         "",
         JobCommand::Usage,
         "unexpected argument"},
        {"no user", {"--backup", file}, "night#1 pw\n", JobCommand::Usage, "usage"},
        {"both jobs",
         {"--backup", file, "--restore", file, "--user", "dbk_cron"},
         "",
         JobCommand::Usage,
         "usage"},
        {"wrong password",
         {"--backup", file, "--user", "dbk_cron"},
         "night#1 PW\n",
         JobCommand::LoginRefused,
         "您输入的密码错误"},
        {"no password given",
         {"--backup", file, "--user", "dbk_cron"},
         "",
         JobCommand::LoginRefused,
         "您输入的密码错误"},
        {"unknown user",
         {"--backup", file, "--user", "dbk_o'neil"},
         "x\n",
         JobCommand::LoginRefused,
         "您输入的用户名不存在"},
        {"not an administrator",
         {"--backup", file, "--user", "dbk_user"},
         "123456\n",
         JobCommand::LoginRefused,
         "不是管理员"},
        {"restore of a missing file",
         {"--restore", file + ".none", "--user", "dbk_cron"},
         "night#1 pw\n",
         JobCommand::JobFailed,
         "找不到要恢复的数据文件"},
        {"backup into a folder that is not one",
         {"--backup", file + "/in.sql", "--user", "dbk_cron"},
         "night#1 pw\n",
         JobCommand::JobFailed,
         "无法在目标文件夹中写入文件"},
    };
    // Written before the cases so that file + ".none" is missing and file + "/in.sql" lies under a
    // plain file rather than a folder. The check after the loop shows that no case wrote to it.
    Installation::writeAll(file, "a plain file");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must give both its exit code and a message containing its reason. m_err is
        // printed on failure.
        EXPECT_EQ(run(c.args, c.input), c.code) << m_err;
        EXPECT_NE(m_err.find(c.says), std::string::npos) << m_err;
    }
    EXPECT_EQ(Installation::readAll(file), "a plain file");
}

TEST_F(JobCommandTest, SettingsAndServerProblemsStopBeforeTheLogin) {
    // With MIS.ini gone, the job stops with NoServer before any login.
    QFile::remove(QString::fromStdString(m_inst.file("MIS.ini")));
    EXPECT_EQ(run({"--backup", m_data.file("a.sql"), "--user", "dbk_cron"}, "night#1 pw\n"),
              JobCommand::NoServer);
    EXPECT_NE(m_err.find("找不到MIS.INI或相关的项目已被删除。"), std::string::npos);

    // An unusable ServerIP gives a message different from the one for a missing file.
    mis::IniFile(m_inst.file("MIS.ini")).writeString("Server", "ServerIP", "abcde");
    EXPECT_EQ(run({"--backup", m_data.file("a.sql"), "--user", "dbk_cron"}, "night#1 pw\n"),
              JobCommand::NoServer);
    EXPECT_NE(m_err.find("找不到MIS.INI或数据已损坏。"), std::string::npos);

    mis::writeServerAddress(m_inst.folder(), "127.0.0.1");
    // Saved so it can be put back after the run.
    const QByteArray port = qgetenv("MIS_DB_PORT"); // the test server's, when it is not 4600
    qputenv("MIS_DB_PORT", "1");
    EXPECT_EQ(run({"--backup", m_data.file("a.sql"), "--user", "dbk_cron"}, "night#1 pw\n"),
              JobCommand::NoServer);
    // Put back right after the run so later tests reach the test server again.
    if (port.isEmpty())
        qunsetenv("MIS_DB_PORT");
    else
        qputenv("MIS_DB_PORT", port.constData());
    EXPECT_NE(m_err.find("数据库服务器[127.0.0.1]无法连接"), std::string::npos) << m_err;
    // Because the job stopped before the login, no backup file was created.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_data.file("a.sql"))));
}

// The shipped program takes the same path and needs no display.
TEST_F(JobCommandTest, ShippedProgramRunsWithoutAWindow) {
    // MIS_DIST_DIR locates the built program.
    const char* dist = std::getenv("MIS_DIST_DIR");
    ASSERT_TRUE(dist);
    // The program's folder is the installation folder: run a copy from the test's folder.
    const std::string program = mis::platform::programFileName("dbkeeper.exe");
    ASSERT_TRUE(QFile::copy(QString(dist) + "/" + QString::fromStdString(program),
                            QString::fromStdString(m_inst.file(program))));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing QT_QPA_PLATFORM and DISPLAY shows that the program does not need a display.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    // Removed so that the password can come only from standard input.
    env.remove("DBKEEPER_PASSWORD");
    p.setProcessEnvironment(env);
    const std::string file = m_data.file("shipped.sql");
    p.start(QString::fromStdString(m_inst.file(program)),
            {"--backup", QString::fromStdString(file), "--user", "dbk_cron"});
    p.write("night#1 pw\n");
    // Closing the channel gives the program end of input after the single password line.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    // An exit code of 0 means JobCommand::Ok. On failure the program's error output is shown.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(mis::backup::DumpJob::endsWithCompletionLine(file));
}

// A scheduler that stops the job (SIGTERM) gets the client ended and no password file, job file
// or half dump left behind; the password variable never reaches the programs the job starts.
TEST_F(JobCommandTest, ShippedProgramStoppedDuringAJobCleansUp) {
    if (!Installation::kJobEndsScriptProcesses)
        GTEST_SKIP() << "the script's processes run detached from the job here";
    const char* dist = std::getenv("MIS_DIST_DIR");
    ASSERT_TRUE(dist);
    ASSERT_TRUE(QFile::copy(QString(dist) + "/dbkeeper", QString::fromStdString(m_inst.file("dbkeeper"))));
    // The script records the option-file path it was given through --defaults-extra-file. It
    // counts DBKEEPER_PASSWORD entries in its environment and writes a partial line. It then
    // publishes its pid through a temporary file and mv, so the test never reads half a number,
    // and execs sleep so that pid stays the running client.
    m_inst.setClient("DBBackup",
                     "here=$(dirname \"$0\")\n"
                     "echo \"${1#--defaults-extra-file=}\" > \"$here/optfile.txt\"\n"
                     "env | grep -c DBKEEPER_PASSWORD > \"$here/envcount.txt\"\n"
                     "echo '-- partial dump'\n"
                     "echo $$ > \"$here/client.tmp\" && mv \"$here/client.tmp\" \"$here/client.pid\"\n"
                     "exec sleep 120\n");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    // The password comes from the environment here, since nothing is written to standard input.
    env.insert("DBKEEPER_PASSWORD", "night#1 pw");
    p.setProcessEnvironment(env);
    const std::string file = m_data.file("stopped.sql");
    p.start(QString::fromStdString(m_inst.file("dbkeeper")),
            {"--backup", QString::fromStdString(file), "--user", "dbk_cron"});
    const QString pidFile = QString::fromStdString(m_inst.file("client.pid"));
    // Polls for up to 600 × 100 ms, about 60 s, and stops early if dbkeeper exits before the
    // client starts.
    for (int i = 0; i < 600 && !QFile::exists(pidFile) && p.state() != QProcess::NotRunning; ++i)
        p.waitForFinished(100);
    ASSERT_TRUE(QFile::exists(pidFile)) << p.readAllStandardError().toStdString();
    auto line = [&](const char* name) {
        return QString::fromStdString(Installation::readAll(m_inst.file(name))).trimmed();
    };
    const std::string clientPid = line("client.pid").toStdString();
    const QString optionFile = line("optfile.txt");
    // While the job runs, the password option file exists and the dump is being written to file +
    // ".part".
    ASSERT_TRUE(QFile::exists(optionFile));
    ASSERT_TRUE(QFile::exists(QString::fromStdString(file + ".part")));

    // QProcess::terminate sends SIGTERM on Unix, as a scheduler would.
    p.terminate(); // SIGTERM
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), JobCommand::Stopped);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("备份操作已经被取消")));
    EXPECT_FALSE(QFile::exists(optionFile)) << "password file left";
    // An empty data folder means neither the .part file nor the final dump was kept.
    EXPECT_TRUE(QDir(QString::fromStdString(m_data.path())).isEmpty()) << "job file or part file left";
    // Waits for the recorded client pid and returns its state text, which ended() judges.
    const std::string stat = mis::test::waitForProcessEnd(clientPid);
    EXPECT_TRUE(mis::test::ended(stat)) << "client still running: " << stat;
    // grep -c printing 0 means the variable was absent from the client's environment.
    EXPECT_EQ(Installation::readAll(m_inst.file("envcount.txt")), "0\n");
}

} // namespace
