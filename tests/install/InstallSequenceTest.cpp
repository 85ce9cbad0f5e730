// The install sequence against a temporary installation folder, with recording stand-ins for
// systemctl, the firewall tool and the SMS service program first on PATH, and the real
// database launcher writing its unit.
#include "install/InstallSequence.h"
#include "install/ServiceInstallBackend.h"
#include "shared/InstallFolder.h"
#include "support/CurrentFolder.h"
#include "support/GuiApp.h"
#include "support/StandIns.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mis::install;
using mis::test::StandIns;

namespace {

const QString kSuccess = QStringLiteral("《禾岫企业管理信息系统》已经安装成功。");
// Its two lines are joined by a single carriage return; the silent run below expects only the
// first line, followed by a newline.
const QString kFailure =
    QStringLiteral("《禾岫企业管理信息系统》安装时发送错误，请检查4600端口以及其它服务程序所占的资源。\r"
                   "如需要可联系本公司，电话：0000-00000000。");

// The full command record of a successful run, in order. The two launcher commands come from the
// database launcher registering its unit, and each start is followed by an is-active check.
// FailureCase::commandsRun counts a prefix of this list.
const QStringList kAllSteps{
    "TorvanixSMS /install /silent",     "ufw allow 4600/tcp comment Torvanix",
    "systemctl daemon-reload",          "systemctl --quiet enable torvanix.service",
    "systemctl start torvanix.service", "systemctl --quiet is-active torvanix.service",
    "systemctl start SMS.service",      "systemctl --quiet is-active SMS.service",
};

class InstallSequence : public ::testing::Test {
  protected:
    // m_database listens on a free local port and takes the place of the started database server,
    // so the start step's wait for the server succeeds. The delivered option file is captured
    // before any run, for expectedIni.
    void SetUp() override {
        mis::test::guiApp();
        // Stands in for the started database server: it accepts connections.
        ASSERT_TRUE(m_database.listen(QHostAddress::LocalHost));
        m_originalIni = StandIns::read(m_env->qFolder() + "Data/my.ini");
        ASSERT_FALSE(m_originalIni.isEmpty());
    }

    // With this 1500 ms limit, the never-running service test below expects its reason to say 2
    // seconds.
    ServiceInstallBackend::Limits shortLimits() const {
        return {std::chrono::seconds(10), std::chrono::milliseconds(1500)};
    }
    InstallOutcome run(unsigned port = 0) {
        ServiceInstallBackend backend(m_env->folder(), port ? port : m_database.serverPort(), shortLimits(),
                                      {});
        return runInstallSequence(m_env->folder(), backend);
    }

    // The delivered option file with its two folder lines pointed at the installation folder.
    QByteArray expectedIni() const {
        // Splitting on '\n' leaves each line's trailing '\r', and the replaced lines add one back,
        // so the expected file keeps its CRLF line ends. Every line that starts with either prefix
        // is replaced.
        QList<QByteArray> lines = m_originalIni.split('\n');
        for (QByteArray& l : lines) {
            if (l.startsWith("basedir="))
                l = "basedir=\"" + m_env->qFolder().toUtf8() + "Data/\"\r";
            else if (l.startsWith("datadir="))
                l = "datadir=\"" + m_env->qFolder().toUtf8() + "Data/MISData\"\r";
        }
        return lines.join('\n');
    }

    std::unique_ptr<StandIns> m_env = std::make_unique<StandIns>();
    QTcpServer m_database;
    QByteArray m_originalIni;
};

TEST_F(InstallSequence, RunsEveryStepInOrderAndReportsSuccess) {
    const InstallOutcome outcome = run();
    EXPECT_TRUE(outcome.succeeded()) << outcome.message();
    EXPECT_EQ(QString::fromStdString(outcome.message()), kSuccess);
    EXPECT_EQ(m_env->recorded(), kAllSteps);

    EXPECT_EQ(StandIns::read(m_env->qFolder() + "data/my.ini"), expectedIni());
    // Checks that the rewrite really changes the delivered file, so the equality above cannot pass
    // on a file left untouched.
    EXPECT_NE(expectedIni(), m_originalIni);

    // The database launcher wrote its unit beside the SMS service's, naming the installation's server.
    EXPECT_TRUE(QFile::exists(m_env->unitFolder() + "SMS.service"));
    const QString unit = QString::fromUtf8(StandIns::read(m_env->unitFolder() + "torvanix.service"));
    EXPECT_TRUE(unit.contains("ExecStart=\"" + m_env->qFolder() + "Data/Bin/mysqld\"")) << unit.toStdString();
    EXPECT_TRUE(m_env->isActive("torvanix.service"));
    EXPECT_TRUE(m_env->isActive("SMS.service"));
}

// A second install over services that are already registered records the same eight commands and
// leaves the same option file.
TEST_F(InstallSequence, SecondRunOverRegisteredServicesSucceedsAgain) {
    ASSERT_TRUE(run().succeeded());
    m_env->clearRecord();
    const InstallOutcome again = run();
    EXPECT_TRUE(again.succeeded()) << again.message();
    EXPECT_EQ(m_env->recorded(), kAllSteps);
    EXPECT_EQ(StandIns::read(m_env->qFolder() + "data/my.ini"), expectedIni());
}

// Without the option file the first step fails: no command is recorded and no unit is written.
TEST_F(InstallSequence, WithoutOptionFileNothingIsTouched) {
    ASSERT_TRUE(QFile::remove(m_env->qFolder() + "Data/my.ini"));
    const InstallOutcome outcome = run();
    ASSERT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.failedStep, InstallStepId::RewriteOptionFile);
    EXPECT_TRUE(QString::fromStdString(outcome.message())
                    .startsWith(kFailure + "\r\r失败的步骤：改写数据库配置文件"));
    EXPECT_NE(outcome.reason.find("找不到数据库配置文件"), std::string::npos) << outcome.reason;
    EXPECT_TRUE(m_env->recorded().isEmpty());
    EXPECT_TRUE(QDir(m_env->unitFolder()).isEmpty());
}

// A file mode of 0444 makes the rewrite fail before any command runs, and the file keeps its
// original bytes.
TEST_F(InstallSequence, ReadOnlyOptionFileFailsBeforeAnyCommand) {
    const QString ini = m_env->qFolder() + "Data/my.ini";
    ASSERT_EQ(chmod(ini.toLocal8Bit().constData(), 0444), 0);
    const InstallOutcome outcome = run();
    EXPECT_EQ(outcome.failedStep, InstallStepId::RewriteOptionFile);
    EXPECT_EQ(StandIns::read(ini), m_originalIni);
    EXPECT_TRUE(m_env->recorded().isEmpty());
}

// An empty option file is not an error: it stays empty and all eight commands still run.
TEST_F(InstallSequence, EmptyOptionFileStaysEmptyAndTheSequenceGoesOn) {
    StandIns::write(m_env->qFolder() + "Data/my.ini", {});
    EXPECT_TRUE(run().succeeded());
    EXPECT_EQ(StandIns::read(m_env->qFolder() + "Data/my.ini"), QByteArray());
    EXPECT_EQ(m_env->recorded(), kAllSteps);
}

// Each failing command ends the sequence at its step: nothing after it runs.
struct FailureCase {
    // Becomes the suffix of the test's name through the name generator at the end of the
    // instantiation.
    const char* name;
    const char* failingCommand;
    InstallStepId step;
    int commandsRun; // of kAllSteps, up to and including the failing one
};

class InstallStepFailure : public InstallSequence, public ::testing::WithParamInterface<FailureCase> {};

// The message is kFailure, an empty line (\r\r), the step's title, then \r and the reason. For
// example, database_registration fails the enable command, the fourth command, so the record holds
// only SMS registration, the firewall rule, daemon-reload and enable.
TEST_P(InstallStepFailure, StopsThereAndNamesTheStep) {
    const FailureCase& c = GetParam();
    m_env->fail(c.failingCommand);
    const InstallOutcome outcome = run();
    ASSERT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.failedStep, c.step);
    const QString message = QString::fromStdString(outcome.message());
    EXPECT_TRUE(message.startsWith(kFailure + "\r\r失败的步骤：" +
                                   QString::fromUtf8(installStep(c.step).title) + "\r原因："))
        << message.toStdString();
    EXPECT_EQ(m_env->recorded(), kAllSteps.mid(0, c.commandsRun));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, InstallStepFailure,
    ::testing::Values(
        FailureCase{"sms_registration", "TorvanixSMS /install /silent", InstallStepId::RegisterSmsService, 1},
        FailureCase{"firewall_refused", "ufw allow 4600/tcp comment Torvanix",
                    InstallStepId::OpenDatabasePort, 2},
        FailureCase{"database_registration", "systemctl --quiet enable torvanix.service",
                    InstallStepId::RegisterDatabaseService, 4},
        FailureCase{"database_start", "systemctl start torvanix.service", InstallStepId::StartDatabaseService,
                    5},
        FailureCase{"sms_start", "systemctl start SMS.service", InstallStepId::StartSmsService, 7}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Binding the probe and then closing it yields a local port with nothing listening. The start step
// must then fail with a reason that names the port, and the SMS service is never started.
TEST_F(InstallSequence, DatabaseThatNeverAnswersFailsItsStartStep) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const unsigned deadPort = probe.serverPort();
    probe.close();
    const InstallOutcome outcome = run(deadPort);
    EXPECT_EQ(outcome.failedStep, InstallStepId::StartDatabaseService);
    EXPECT_NE(outcome.reason.find("没有在端口 " + std::to_string(deadPort) + " 上应答"), std::string::npos)
        << outcome.reason;
    EXPECT_FALSE(m_env->recorded().contains("systemctl start SMS.service"));
}

// An is-active check that keeps failing. Recording it more than once shows the step polls until
// its limit instead of checking once.
TEST_F(InstallSequence, ServiceThatNeverRunsFailsItsStartStep) {
    m_env->fail("systemctl --quiet is-active SMS.service");
    const InstallOutcome outcome = run();
    EXPECT_EQ(outcome.failedStep, InstallStepId::StartSmsService);
    EXPECT_NE(outcome.reason.find("服务 SMS 在 2 秒内没有启动"), std::string::npos) << outcome.reason;
    EXPECT_GT(m_env->recorded().count("systemctl --quiet is-active SMS.service"), 1);
}

TEST_F(InstallSequence, MissingServiceProgramFailsItsStep) {
    ASSERT_TRUE(QFile::remove(m_env->qFolder() + "TorvanixSMS"));
    const InstallOutcome outcome = run();
    EXPECT_EQ(outcome.failedStep, InstallStepId::RegisterSmsService);
    EXPECT_NE(outcome.reason.find("找不到程序 " + m_env->folder() + "TorvanixSMS"), std::string::npos)
        << outcome.reason;
}

// Skipped where a real ufw or firewall-cmd is found. A missing firewall tool does not fail the
// install: the outcome succeeds, with a single remark after the success message.
TEST(InstallFirewall, WithoutFirewallToolTheSuccessSaysThePortIsNotOpened) {
    mis::test::guiApp();
    StandIns env({"systemctl"});
    if (!mis::platform::findProgram("ufw").empty() || !mis::platform::findProgram("firewall-cmd").empty())
        GTEST_SKIP() << "this machine has a firewall tool of its own";
    QTcpServer database;
    ASSERT_TRUE(database.listen(QHostAddress::LocalHost));
    ServiceInstallBackend backend(env.folder(), database.serverPort(),
                                  {std::chrono::seconds(10), std::chrono::seconds(2)}, {});
    const InstallOutcome outcome = runInstallSequence(env.folder(), backend);
    ASSERT_TRUE(outcome.succeeded()) << outcome.message();
    ASSERT_EQ(outcome.remarks.size(), 1u);
    const QString message = QString::fromStdString(outcome.message());
    EXPECT_TRUE(message.startsWith(kSuccess + "\r\r未能在防火墙中开放TCP 4600端口（没有找到防火墙工具"))
        << message.toStdString();
}

// A throw-away system account for the length of one test.
class SecondUser {
  public:
    // The name carries the process id, so parallel runs get different accounts. m_created makes
    // the destructor delete only an account this object created, never one that already existed.
    SecondUser() : m_name("mis" + QString::number(::getpid())) {
        m_created = QProcess::execute("/usr/sbin/useradd",
                                      {"--system", "--no-create-home", "--shell", "/bin/sh", m_name}) == 0;
    }
    ~SecondUser() {
        if (m_created)
            QProcess::execute("/usr/sbin/userdel", {m_name});
    }
    bool created() const { return m_created; }
    const QString& name() const { return m_name; }
    // Runs a shell command as this account; its exit status.
    int run(const QString& command) const {
        return QProcess::execute("/usr/sbin/runuser", {"-u", m_name, "--", "/bin/sh", "-c", command});
    }

  private:
    QString m_name;
    bool m_created = false;
};

// Install leaves an installation that a second, ordinary account owned (unpacked by it, say)
// changeable by root only: the account can neither rewrite nor replace the service program or a
// library beside it, nor add a library; the database's data folder stays as it was.
TEST_F(InstallSequence, AnOrdinaryAccountCannotReplaceTheProgramsAfterwards) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: to create a throw-away account and to give the files to root";
    SecondUser user;
    ASSERT_TRUE(user.created()) << "useradd failed";
    const QString folder = m_env->qFolder();
    StandIns::write(folder + "libmisplatform.so", "library");
    // Lets the account reach the temporary tree; chown -R then gives it the whole installation
    // folder, and the library is made writable by everyone, so the install itself must take away
    // these rights.
    ASSERT_EQ(::chmod(m_env->root().c_str(), 0755), 0); // the account can reach the folder
    ASSERT_EQ(QProcess::execute("/bin/chown", {"-R", user.name() + ":", folder}), 0);
    ASSERT_EQ(::chmod((folder + "libmisplatform.so").toLocal8Bit().constData(), 0666), 0);

    const InstallOutcome outcome = run();
    ASSERT_TRUE(outcome.succeeded()) << outcome.message();
    EXPECT_TRUE(outcome.remarks.empty()) << outcome.message();

    const QByteArray service = StandIns::read(folder + "TorvanixSMS");
    const QString q = "'" + folder + "'";
    // Each attempt must exit nonzero. The replace attempt copies a program to /tmp and moves it
    // over the service program, which swaps the directory entry instead of writing into the file.
    struct Attempt {
        const char* what;
        QString command;
    } attempts[] = {
        {"rewrite the service program", "echo x > " + q + "TorvanixSMS"},
        {"replace the service program",
         "cp /bin/true /tmp/" + user.name() + " && mv -f /tmp/" + user.name() + " " + q + "TorvanixSMS"},
        {"rewrite a library", "echo x > " + q + "libmisplatform.so"},
        {"add a library", "echo x > " + q + "libextra.so"},
        {"rewrite the option file", "echo x >> " + q + "Data/my.ini"},
        {"rename the program folder", "mv " + q + "Data/Bin " + q + "Data/Bin2"},
    };
    for (const Attempt& a : attempts)
        EXPECT_NE(user.run(a.command), 0) << a.what;
    // Removes the copy that the replace attempt left in /tmp.
    QFile::remove("/tmp/" + user.name());
    EXPECT_EQ(StandIns::read(folder + "TorvanixSMS"), service);
    EXPECT_EQ(StandIns::read(folder + "libmisplatform.so"), "library");
    EXPECT_FALSE(QFile::exists(folder + "libextra.so"));
    // Kept for the database server: still the account's, as before.
    EXPECT_EQ(user.run("touch " + q + "Data/MISData/x"), 0);
}

// The application of the installation starts, by its full path; one of that name on the path or
// in the current folder would run with the installer's rights and is never started.
TEST_F(InstallSequence, ManagementApplicationStartsFromTheInstallationFolderOnly) {
    const QString root = QString::fromStdString(m_env->root());
    auto writeApp = [](const QString& path, const QString& marker) {
        StandIns::write(path, ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8());
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    writeApp(m_env->binFolder() + "Torvanix", root + "planted-on-path");
    QDir().mkpath(root + "current");
    writeApp(root + "current/Torvanix", root + "planted-here");
    {
        const mis::test::CurrentFolder here((root + "current").toStdString());
        EXPECT_TRUE(run().succeeded());
        writeApp(m_env->qFolder() + "Torvanix", root + "installed");
        EXPECT_TRUE(run().succeeded());
    }
    EXPECT_TRUE(mis::test::waitUntil([&] { return QFile::exists(root + "installed"); }, 5000));
    EXPECT_FALSE(QFile::exists(root + "planted-on-path"));
    EXPECT_FALSE(QFile::exists(root + "planted-here"));
}

} // namespace

namespace {

// The program itself without windows, copied into the installation folder it works on.
int runSilentInstall(StandIns& env, QString& err) {
    StandIns::copy(QString::fromLocal8Bit(qgetenv("MIS_DIST_DIR")) + "/Install", env.qFolder() + "Install");
    QProcess p;
    p.start(env.qFolder() + "Install", {"/silent"});
    EXPECT_TRUE(p.waitForFinished(120000));
    err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
}

// Without windows, the failure goes to standard error with a newline instead of the message box's
// carriage return, together with the step's title, and the exit status is 1.
TEST(InstallSilent, FailureGoesToStandardErrorAndTheExitStatus) {
    StandIns env;
    ASSERT_TRUE(QFile::remove(env.qFolder() + "Data/my.ini"));
    QString err;
    EXPECT_EQ(runSilentInstall(env, err), 1);
    EXPECT_TRUE(err.startsWith(kFailure.split('\r').first() + "\n")) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("失败的步骤：改写数据库配置文件"))) << err.toStdString();
    EXPECT_TRUE(env.recorded().isEmpty());
}

TEST(InstallSilent, SuccessWhenEveryStepSucceeded) {
    // Skipped unless something already answers on the fixed port 4600, because the real program
    // waits for its database there; success writes exactly the success message and a newline.
    QTcpSocket probe; // the program waits for its database on port 4600
    probe.connectToHost("127.0.0.1", 4600);
    if (!probe.waitForConnected(1000))
        GTEST_SKIP() << "nothing answers on port 4600";
    StandIns env;
    QString err;
    EXPECT_EQ(runSilentInstall(env, err), 0) << err.toStdString();
    EXPECT_EQ(err, kSuccess + "\n");
    EXPECT_EQ(env.recorded(), kAllSteps);
}

} // namespace
