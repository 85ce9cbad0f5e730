// The uninstall sequence against the real test database with a real last backup, recording
// stand-ins for systemctl and the SMS service program, and the real database launcher.
#include "uninstall/UninstallSequence.h"
#include "shared/InstallFolder.h"
#include "shared/MisIni.h"
#include "shared/backup/DumpJob.h"
#include "support/GuiApp.h"
#include "support/ScriptedPrompt.h"
#include "support/StandIns.h"
#include "support/TestDatabase.h"
#include "uninstall/MainForm.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace mis::uninstall;
using mis::test::StandIns;
using Result = UninstallSequence::Result;

namespace {

// The last message of every successful removal; tests compare whole message lists against it, so
// any extra or reworded message makes them fail.
const QString kSuccess = QStringLiteral("《禾岫企业管理信息系统》已经卸载成功，请立即重启操作系统。");

class Uninstall : public ::testing::Test {
  protected:
    // The record is cleared only after both "/install" runs, so tests see nothing but what the
    // sequence itself records; the two units are then marked active, as on a running system.
    void SetUp() override {
        mis::test::guiApp();
        MIS_REQUIRE_TEST_DATABASE(m_db);
        const QString dir = m_env.qFolder();
        m_env.pointOptionFileHere();
        StandIns::write(dir + "UnInstall", "the uninstaller");
        // The installation's own dump client, slowed down and telling when it has finished, so
        // that the record shows whether anything was stopped before the dump was complete.
        StandIns::copy(dist() + "/DBBackup", dir + "DBBackup.real");
        setBackupClient("sleep 1\n\"$(dirname \"$0\")/DBBackup.real\" \"$@\"\nrc=$?\n"
                        "echo \"DBBackup finished $rc\" >> \"$MIS_STANDIN_LOG\"\nexit $rc\n");
        // The sequence reaches the test database through this address; UninstallWithoutBackup
        // deletes MIS.ini to take it away or to write another one.
        mis::writeServerAddress(m_env.folder(), "127.0.0.1");
        // Registered and running, as the installer left them.
        ASSERT_EQ(QProcess::execute(dir + "TorvanixSMS", {"/install", "/silent"}), 0);
        ASSERT_EQ(QProcess::execute(dir + "Data/Bin/mysqld", {"/install", "Torvanix"}), 0);
        m_env.clearRecord();
        m_env.markActive("SMS.service");
        m_env.markActive("torvanix.service");
        // The backup folder's name holds a blank and Chinese characters, so backups are written to
        // a path that needs quoting.
        ASSERT_TRUE(QDir().mkpath(backupFolder()));
    }

    static QString dist() { return QString::fromLocal8Bit(qgetenv("MIS_DIST_DIR")); }
    QString root() const { return QString::fromStdString(m_env.root()); }
    QString above() const { return QDir::cleanPath(m_env.qFolder() + "..") + "/"; }
    QString backupFolder() const { return root() + QStringLiteral("备份 文件/"); }
    QString backupFile() const { return backupFolder() + QStringLiteral("最后 备份.sql"); }

    // Replaces the installation's DBBackup with a shell script made from body, readable, writable
    // and executable by its owner only; failure tests call it again to put in a failing client.
    void setBackupClient(const QByteArray& body) {
        const QString path = m_env.qFolder() + "DBBackup";
        StandIns::write(path, "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Every folder the sequence touches lies inside the temporary root, so no real menu or desktop
    // entry can be hit.
    UninstallSequence::Options options() const {
        UninstallSequence::Options o;
        o.folder = m_env.folder();
        o.home = (root() + "home").toStdString();
        o.programsFolder = (root() + "home/.local/share/applications").toStdString();
        o.desktopFolder = (root() + "home/Desktop").toStdString();
        // A short stop limit keeps ServiceThatDoesNotStopKeepsTheInstallation to about 1.5 s of
        // waiting.
        o.stopLimit = std::chrono::milliseconds(1500);
        // The removal script is written but not started, so the installation folder stays for the
        // assertions that follow a run.
        o.startScript = false;
        return o;
    }
    // Keeps the script path before the sequence object is destroyed, so tests can check where the
    // script was written.
    Result run(UninstallSequence::Options o) {
        UninstallSequence s(std::move(o), m_prompt, QStringLiteral("卸载"));
        const Result r = s.run();
        m_script = s.scriptPath();
        return r;
    }
    Result run() { return run(options()); }

    // Gives -1 for a line never recorded, so EXPECT_LT(a, indexOf(b)) also fails when b is
    // missing.
    qsizetype indexOf(const QString& line) const { return m_env.recorded().indexOf(line); }
    // True for any stop request, SMS unregistration or unit disable; every test that ends with
    // Result::Kept expects false here.
    bool anyStopRecorded() const {
        for (const QString& l : m_env.recorded())
            if (l.startsWith("systemctl stop") || l.startsWith("TorvanixSMS /uninstall") ||
                l.contains("disable"))
                return true;
        return false;
    }
    // Removal scripts in the folder above the installation; an empty list means no script was
    // written.
    QStringList scriptsAbove() const { return QDir(above()).entryList({"Uninstall*.sh"}, QDir::Files); }

    mis::test::TestDatabase m_db;
    StandIns m_env;
    mis::test::ScriptedPrompt m_prompt;
    std::string m_script;
};

TEST_F(Uninstall, LastBackupIsCompleteBeforeAnyServiceStops) {
    m_prompt.fileNames = {backupFile()};
    ASSERT_EQ(run(), Result::Removed);
    EXPECT_EQ(m_prompt.messages(), QStringList{kSuccess});
    // The first prompt shown is the save dialog, whose text is its file filter.
    ASSERT_EQ(m_prompt.shown.front().kind, "save");
    EXPECT_EQ(m_prompt.shown.front().text, QStringLiteral("禾岫数据库备份文件 (*.sql)"));

    // The dump is whole, under the chosen name (blank and Chinese characters), and was
    // finished before the first stop request.
    ASSERT_TRUE(QFile::exists(backupFile()));
    EXPECT_TRUE(mis::backup::DumpJob::endsWithCompletionLine(backupFile().toStdString()));
    const QByteArray dump = StandIns::read(backupFile());
    EXPECT_TRUE(dump.contains("CREATE TABLE `sendsms`")) << "no table in the dump";
    EXPECT_FALSE(QFile::exists(backupFolder() + "bak.bat"));
    // Exit code 0 from the wrapper, i.e. the real client succeeded.
    const qsizetype finished = indexOf("DBBackup finished 0");
    ASSERT_GE(finished, 0);
    EXPECT_LT(finished, indexOf("systemctl stop SMS.service"));

    // Both stopped and awaited, then both unregistered; the script waits beside the folder.
    const QStringList rec = m_env.recorded();
    // The database unit is stopped, and its last is-active poll comes before the SMS service is
    // unregistered, so the wait for the stop ended first.
    EXPECT_LT(indexOf("systemctl stop torvanix.service"), indexOf("TorvanixSMS /uninstall /silent"));
    EXPECT_LT(rec.lastIndexOf("systemctl --quiet is-active torvanix.service"),
              indexOf("TorvanixSMS /uninstall /silent"));
    EXPECT_TRUE(rec.contains("systemctl --quiet disable torvanix.service"));
    EXPECT_FALSE(m_env.isActive("SMS.service"));
    EXPECT_FALSE(m_env.isActive("torvanix.service"));
    EXPECT_FALSE(QFile::exists(m_env.unitFolder() + "torvanix.service"));
    EXPECT_FALSE(QFile::exists(m_env.unitFolder() + "SMS.service"));
    // Plain "Uninstall.sh", because no other script lies above the folder to force a numbered
    // name.
    EXPECT_EQ(m_script, (above() + "Uninstall.sh").toStdString());
    EXPECT_TRUE(QFileInfo::exists(m_env.qFolder())); // the script was not started
}

// A backup that fails is said so, with the client's words (the command interpreter of a Chinese
// Windows writes its own in GBK); the default answer keeps everything as it was.
struct FailedBackup {
    const char* name;
    const char* client;
    const char* words; // what the question quotes
};

// Each parameter swaps in a failing backup client; name becomes the test name's suffix.
class UninstallFailedBackup : public Uninstall, public ::testing::WithParamInterface<FailedBackup> {};

// m_prompt.answers is empty, so the question gets its default answer, which must keep everything.
TEST_P(UninstallFailedBackup, DefaultAnswerKeepsTheInstallation) {
    setBackupClient(GetParam().client);
    const QByteArray olderBackup = "-- an older, good backup\n-- Dump completed\n";
    StandIns::write(backupFile(), olderBackup);
    m_prompt.fileNames = {backupFile()};
    ASSERT_EQ(run(), Result::Kept);
    // The failed dump must not have overwritten the older backup, checked at the end of this test.
    ASSERT_EQ(m_prompt.shown.size(), 3u); // save dialog, question, kept message
    EXPECT_EQ(m_prompt.shown[1].kind, "question");
    EXPECT_TRUE(m_prompt.shown[1].text.startsWith(QStringLiteral("最后一次数据备份没有完成：")));
    EXPECT_TRUE(m_prompt.shown[1].text.contains(QString::fromUtf8(GetParam().words)))
        << m_prompt.shown[1].text.toStdString();
    EXPECT_EQ(m_prompt.messages(), QStringList{QStringLiteral("卸载已取消，系统保持原样。")});
    EXPECT_FALSE(anyStopRecorded());
    EXPECT_TRUE(m_env.isActive("torvanix.service"));
    EXPECT_TRUE(scriptsAbove().isEmpty());
    EXPECT_EQ(StandIns::read(backupFile()), olderBackup);
}

TEST_P(UninstallFailedBackup, YesGoesOnWithTheRemoval) {
    setBackupClient(GetParam().client);
    m_prompt.fileNames = {backupFile()};
    // The one queued answer, "yes", goes to the question about the failed backup.
    m_prompt.answers = {true};
    ASSERT_EQ(run(), Result::Removed);
    EXPECT_EQ(m_prompt.messages(), QStringList{kSuccess});
    EXPECT_TRUE(m_env.recorded().contains("systemctl stop torvanix.service"));
}

// "cut_short" exits with 0 but writes no completion line, so the failure is found from the dump's
// content and not from the exit code.
INSTANTIATE_TEST_SUITE_P(
    Clients, UninstallFailedBackup,
    ::testing::Values(FailedBackup{"client_error", "echo 'Got error: 1045: Access denied' >&2\nexit 2\n",
                                   "Got error: 1045: Access denied"},
                      FailedBackup{"words_in_gbk", // 系统找不到指定的路径。
                                   "printf '\\317\\265\\315\\263\\325\\322\\262\\273\\265\\275\\326\\270"
                                   "\\266\\250\\265\\304\\302\\267\\276\\266\\241\\243\\n' >&2\nexit 1\n",
                                   "（系统找不到指定的路径。）"},
                      FailedBackup{"cut_short", "echo 'CREATE TABLE `sendsms` ('\nexit 0\n",
                                   "备份文件不完整"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// File names are handed out in order: the first, inside the installation, is refused with a
// message, and the second is accepted.
TEST_F(Uninstall, BackupInsideTheInstallationIsRefusedAndAskedAgain) {
    const QString inside = m_env.qFolder() + QStringLiteral("Data/最后 备份.sql");
    m_prompt.fileNames = {inside, backupFile()};
    ASSERT_EQ(run(), Result::Removed);
    const QString refused =
        QStringLiteral("备份文件不能保存在安装文件夹里，卸载时它会被一起删除。请选择其它文件夹。");
    EXPECT_EQ(m_prompt.messages(), (QStringList{refused, kSuccess}));
    // The refused name was never written to.
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_TRUE(mis::backup::DumpJob::endsWithCompletionLine(backupFile().toStdString()));
}

// A silent run has no dialog to ask again, so a backup inside the installation ends the uninstall
// with everything kept.
TEST_F(Uninstall, SilentBackupInsideTheInstallationKeepsIt) {
    UninstallSequence::Options o = options();
    // Named through the link "data", which is the same folder as "Data".
    o.requiredBackup = (m_env.qFolder() + "data/last.sql").toStdString();
    m_prompt.fileNames = {QString::fromStdString(o.requiredBackup)};
    ASSERT_EQ(run(o), Result::Kept);
    EXPECT_EQ(m_prompt.messages().last(), QStringLiteral("卸载已取消，系统保持原样。"));
    EXPECT_FALSE(anyStopRecorded());
}

// With no file name queued the save dialog returns nothing: no dump is made, yet the removal goes
// on.
TEST_F(Uninstall, CancelledDialogMakesNoBackupAndRemoves) {
    ASSERT_EQ(run(), Result::Removed); // no file name queued: the dialog is cancelled
    EXPECT_EQ(m_prompt.shown.front().kind, "save");
    EXPECT_EQ(m_prompt.messages(), QStringList{kSuccess});
    EXPECT_EQ(indexOf("DBBackup finished 0"), -1);
    EXPECT_TRUE(QDir(backupFolder()).isEmpty());
}

struct NoBackupCase {
    const char* name;
    // nullptr leaves the installation without MIS.ini; otherwise a new one is written with this
    // address.
    const char* address; // nullptr: no MIS.ini
    const char* message;
};

class UninstallWithoutBackup : public Uninstall, public ::testing::WithParamInterface<NoBackupCase> {};

// MIS.ini is removed first and written again only when the case has an address, so each case
// starts from a known state.
TEST_P(UninstallWithoutBackup, SaysWhyOffersNoBackupAndRemoves) {
    QFile::remove(m_env.qFolder() + "MIS.ini");
    if (GetParam().address)
        mis::writeServerAddress(m_env.folder(), GetParam().address);
    m_prompt.fileNames = {backupFile()};
    ASSERT_EQ(run(), Result::Removed);
    EXPECT_EQ(m_prompt.messages(), (QStringList{QString::fromUtf8(GetParam().message), kSuccess}));
    // Only the reason and the success message are shown, so the queued file name is never asked
    // for.
    EXPECT_EQ(m_prompt.shown.size(), 2u); // no save dialog
    EXPECT_TRUE(m_env.recorded().contains("systemctl stop torvanix.service"));
}

// A required backup that cannot be made keeps the installation; nothing is stopped and no script
// is written.
TEST_P(UninstallWithoutBackup, SilentRunThatMustBackUpKeepsTheInstallation) {
    QFile::remove(m_env.qFolder() + "MIS.ini");
    if (GetParam().address)
        mis::writeServerAddress(m_env.folder(), GetParam().address);
    UninstallSequence::Options o = options();
    o.requiredBackup = backupFile().toStdString();
    ASSERT_EQ(run(o), Result::Kept);
    EXPECT_EQ(m_prompt.messages().last(), QStringLiteral("要求的备份无法进行，卸载已取消。"));
    EXPECT_FALSE(anyStopRecorded());
    EXPECT_TRUE(scriptsAbove().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallWithoutBackup,
    ::testing::Values(NoBackupCase{"no_settings_file", nullptr, "找不到MIS.INI或相关的项目已被删除。"},
                      NoBackupCase{"unreachable_server", "127.0.0.2", "无法连接到数据库服务器:127.0.0.2"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The database unit stays active past the 1.5 s limit: the SMS service is not unregistered and
// both unit files remain.
TEST_F(Uninstall, ServiceThatDoesNotStopKeepsTheInstallation) {
    m_env.keepActive("torvanix.service");
    ASSERT_EQ(run(), Result::Kept);
    EXPECT_EQ(m_prompt.messages(), QStringList{QStringLiteral("服务没有停止，卸载已取消：torvanix")});
    EXPECT_FALSE(m_env.recorded().contains("TorvanixSMS /uninstall /silent"));
    EXPECT_TRUE(QFile::exists(m_env.unitFolder() + "torvanix.service"));
    EXPECT_TRUE(QFile::exists(m_env.unitFolder() + "SMS.service"));
    EXPECT_TRUE(scriptsAbove().isEmpty());
}

// Deleting the state files marks both units inactive, and their stop commands fail; the sequence
// must still remove.
TEST_F(Uninstall, ServicesAlreadyGoneStillRemove) {
    QFile::remove(QString::fromStdString(m_env.root()) + "state/active-SMS.service");
    QFile::remove(QString::fromStdString(m_env.root()) + "state/active-torvanix.service");
    m_env.fail("systemctl stop SMS.service");
    m_env.fail("systemctl stop torvanix.service");
    ASSERT_EQ(run(), Result::Removed);
    EXPECT_EQ(m_prompt.messages().last(), kSuccess);
}

// Without the uninstaller and the SMS program the folder fails the installation check: one
// message, no recorded commands, not even the save dialog.
TEST_F(Uninstall, FolderWithoutTheSuiteIsRefusedBeforeAnything) {
    ASSERT_TRUE(QFile::remove(m_env.qFolder() + "UnInstall"));
    ASSERT_TRUE(QFile::remove(m_env.qFolder() + "TorvanixSMS"));
    ASSERT_EQ(run(), Result::Kept);
    ASSERT_EQ(m_prompt.messages().size(), 1);
    EXPECT_TRUE(
        m_prompt.messages()[0].startsWith(QStringLiteral("卸载程序不能删除这个文件夹，卸载已取消：")));
    EXPECT_TRUE(m_env.recorded().isEmpty());
    EXPECT_EQ(m_prompt.shown.size(), 1u);
}

// Uninstall.sh and Uninstall-2.sh up to Uninstall-100.sh are taken; with these names in use the
// sequence is expected to give up before any command and leave the files as they were.
TEST_F(Uninstall, ScriptThatCannotBeWrittenStopsBeforeAnything) {
    for (int n = 1; n <= 100; ++n)
        StandIns::write(above() + (n == 1 ? QString("Uninstall.sh") : QString("Uninstall-%1.sh").arg(n)),
                        "other");
    ASSERT_EQ(run(), Result::Kept);
    ASSERT_EQ(m_prompt.messages().size(), 1);
    EXPECT_TRUE(m_prompt.messages()[0].startsWith(
        QStringLiteral("卸载程序无法在安装文件夹的上一级文件夹写入删除脚本")));
    EXPECT_TRUE(m_env.recorded().isEmpty());
    EXPECT_EQ(StandIns::read(above() + "Uninstall.sh"), "other");
}

// The window runs the whole sequence with its script started, so the folder itself must disappear.
TEST_F(Uninstall, WindowRunsTheSequenceAndTheScriptRemovesTheFolder) {
    const QString dir = m_env.qFolder();
    m_prompt.fileNames = {backupFile()};
    {
        TMainFrm form;
        // The window's line at each stage and while the backup runs, each new text once.
        QStringList textsShown;
        // Records the label's text whenever it differs from the last one recorded, so repeated
        // idle calls add nothing.
        auto note = [&] {
            const QString text = form.findChild<QLabel*>("Label1")->text();
            if (textsShown.isEmpty() || textsShown.last() != text)
                textsShown << text;
        };
        // Only the folders and the stop limit are replaced; startScript keeps the window's own
        // value, which is why the script runs and the folder is removed.
        form.setOptionsAdjuster([&](UninstallSequence::Options& o) {
            const UninstallSequence::Options t = options();
            o.folder = t.folder;
            o.home = t.home;
            o.programsFolder = t.programsFolder;
            o.desktopFolder = t.desktopFolder;
            o.stopLimit = t.stopLimit;
            // The window's own callbacks are captured by value and called first, so its label is
            // updated before note() reads it.
            o.idle = [note, idle = o.idle] {
                idle();
                note();
            };
            o.stageChanged = [note, stageChanged = o.stageChanged](UninstallSequence::Stage stage) {
                stageChanged(stage);
                note();
            };
        });
        EXPECT_EQ(form.size(), QSize(308, 107));
        EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(form.findChild<QLabel*>("Label1")->text(),
                  QStringLiteral("卸载程序正在删除文件，请稍候……"));
        EXPECT_EQ(form.findChild<QProgressBar*>("ProgressBar1")->geometry(), QRect(28, 48, 241, 17));
        form.show();
        // The window closes itself when the sequence ends; up to 60 s are allowed.
        ASSERT_TRUE(mis::test::waitUntil([&] { return !form.isVisible(); }, 60000));
        EXPECT_EQ(form.result(), Result::Removed);
        // The backup stage's text, then the deleting text, each seen once.
        EXPECT_EQ(textsShown.join('|').toStdString(),
                  "卸载程序正在备份数据，请稍候……|卸载程序正在删除文件，请稍候……");
    }
    // Checked after the block, once the window has been destroyed.
    EXPECT_EQ(m_prompt.messages(), QStringList{kSuccess});
    EXPECT_TRUE(mis::test::waitUntil([&] { return !QFileInfo::exists(dir); }, 15000)) << "folder not removed";
    EXPECT_TRUE(mis::backup::DumpJob::endsWithCompletionLine(backupFile().toStdString()));
    // The script stays behind after running, beside the folder it removed.
    EXPECT_TRUE(QFileInfo::exists(above() + "Uninstall.sh"));
}

// The program itself, without windows: copied into the installation folder, which it removes.
class UninstallSilent : public Uninstall {
  protected:
    void SetUp() override {
        Uninstall::SetUp();
        // The base SetUp may have skipped the test (no test database), and then nothing more is
        // set up.
        if (IsSkipped())
            return;
        StandIns::copy(dist() + "/UnInstall", m_env.qFolder() + "UnInstall");
    }
    // With a wrapper, its first element becomes the started program and UnInstall one of its
    // arguments; HOME and the XDG folders point into the temporary root.
    int runProgram(const QStringList& args, QString& err, const QStringList& wrapper = {}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", root() + "home");
        e.insert("XDG_DATA_HOME", root() + "home/.local/share");
        e.insert("XDG_CONFIG_HOME", root() + "home/.config");
        p.setProcessEnvironment(e);
        QStringList all = wrapper;
        all << m_env.qFolder() + "UnInstall" << args;
        p.start(all.takeFirst(), all);
        EXPECT_TRUE(p.waitForFinished(120000));
        err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }
};

TEST_F(UninstallSilent, BacksUpIntoTheGivenFileAndRemovesTheFolder) {
    const QString dir = m_env.qFolder();
    QString err;
    // A silent success still writes the success message, on standard error.
    EXPECT_EQ(runProgram({"/silent", "/backup=" + backupFile()}, err), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(kSuccess)) << err.toStdString();
    EXPECT_TRUE(mis::backup::DumpJob::endsWithCompletionLine(backupFile().toStdString()));
    EXPECT_TRUE(mis::test::waitUntil([&] { return !QFileInfo::exists(dir); }, 15000)) << "folder not removed";
}

TEST_F(UninstallSilent, FailedBackupKeepsTheInstallationAndFails) {
    setBackupClient("echo 'Got error: 2002: cannot connect' >&2\nexit 2\n");
    QString err;
    // The "--" spelling of the options is accepted as well.
    EXPECT_EQ(runProgram({"--silent", "--backup=" + backupFile()}, err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("最后一次数据备份没有完成"))) << err.toStdString();
    EXPECT_TRUE(err.contains("2002")) << err.toStdString();
    EXPECT_FALSE(anyStopRecorded());
    EXPECT_TRUE(QFileInfo::exists(m_env.qFolder() + "UnInstall"));
}

TEST_F(UninstallSilent, UnwritableFolderAboveStopsBeforeAnything) {
    // Switching to the unprivileged account with setpriv needs root.
    if (getuid() != 0)
        GTEST_SKIP() << "needs to switch to an unprivileged account";
    // The whole tree readable for the unprivileged account, the folder above not writable by it.
    for (QString p = m_env.qFolder(); p.startsWith(root()); p = QDir::cleanPath(p + "/.."))
        QFile::setPermissions(p, QFile::permissions(p) | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(root(), QFile::permissions(root()) | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(root() + "bin",
                          QFile::permissions(root() + "bin") | QFile::ReadOther | QFile::ExeOther);
    // QFileDevice permission flags are four-bit groups for owner, user, group and other, so 0x7777
    // grants read, write and execute to everyone.
    QFile::setPermissions(root() + "state", QFileDevice::Permissions(0x7777)); // log and state writable
    QFile log(root() + "log");
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.close();
    QFile::setPermissions(root() + "log", QFileDevice::Permissions(0x6666));
    QString err;
    // The program runs as uid and gid 65534 with no supplementary groups, and must fail with exit
    // code 1.
    EXPECT_EQ(runProgram({"/silent", "/nobackup"}, err,
                         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}),
              1)
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("写入删除脚本"))) << err.toStdString();
    EXPECT_FALSE(anyStopRecorded());
    EXPECT_TRUE(scriptsAbove().isEmpty());
}

} // namespace
