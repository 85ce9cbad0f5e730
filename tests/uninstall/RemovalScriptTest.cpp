// The removal script: its text for both kinds of system, the checks of the folder it may
// delete, its file under a free name, and a real run on a temporary tree.
#include "uninstall/RemovalScript.h"
#include "platform/Launcher.h"
#include "platform/ProgramFile.h"
#include "platform/ScriptKind.h"
#include "shared/Error.h"
#include "shared/Gbk.h"
#include "shared/InstallFolder.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace mis::uninstall;
using mis::test::StandIns;

namespace {

TEST(RemovalScriptText, BatchHasTheEightLinesInGbkWithCrLf) {
    RemovalScriptInput in;
    in.folder = "D:\\Apps\\MIS\\";
    in.serverProgram = in.folder + "data\\bin\\mysqld.exe";
    in.programs = "C:\\Users\\a\\Start Menu\\Programs";
    in.desktop = "C:\\Users\\a\\Desktop";
    const std::string expected =
        mis::utf8ToGbk("\"D:\\Apps\\MIS\\data\\bin\\mysqld.exe\" -remove Torvanix\r\n"
                       "\"D:\\Apps\\MIS\\data\\bin\\mysqld.exe\" -remove Torvanix\r\n"
                       "rd /S /Q \"D:\\Apps\\MIS\\\"\r\n"
                       "rd /S /Q \"D:\\Apps\\MIS\\\"\r\n"
                       "rd /S /Q \"D:\\Apps\\MIS\\\"\r\n"
                       "rd /S /Q \"C:\\Users\\a\\Start Menu\\Programs\\禾岫企业管理信息系统\"\r\n"
                       "DEL \"C:\\Users\\a\\Desktop\\禾岫企业管理信息系统.LNK\"\r\n"
                       "DEL \"C:\\Users\\a\\Desktop\\禾岫数据库备份恢复工具.LNK\"\r\n");
    EXPECT_EQ(removalScriptText(ScriptKind::Batch, in), expected);
}

// Windows refuses to delete a program that runs: the batch form first waits, at most 60 s,
// until it can delete the file the uninstaller holds until its end, and deletes nothing before.
// The shell form has no wait: a running program's files may be deleted there.
TEST(RemovalScriptText, BatchWaitsForTheUninstallersEndBeforeDeleting) {
    RemovalScriptInput in;
    in.folder = "D:/Apps/禾岫 MIS/";
    in.serverProgram = in.folder + "data/bin/mysqld.exe";
    in.releaseFile = in.folder + "UnInstall.running";
    const std::string text = mis::gbkToUtf8(removalScriptText(ScriptKind::Batch, in));
    const std::string f = "\"D:\\Apps\\禾岫 MIS\\UnInstall.running\"";
    const std::string wait = "set /a MIS_WAIT=0\r\n"
                             ":MIS_WAIT\r\n"
                             "if exist " +
                             f + " del " + f +
                             " >nul 2>nul\r\n"
                             "if not exist " +
                             f +
                             " goto MIS_GONE\r\n"
                             "set /a MIS_WAIT+=1\r\n"
                             "if %MIS_WAIT% GEQ 60 goto MIS_GONE\r\n"
                             "ping -n 2 127.0.0.1 >nul\r\n"
                             "goto MIS_WAIT\r\n"
                             ":MIS_GONE\r\n";
    ASSERT_EQ(text.substr(0, wait.size()), wait);
    EXPECT_EQ(text.substr(wait.size(), 1), "\"") << "the removal follows the wait";
    EXPECT_EQ(text.find("rd /S /Q"), text.find("rd /S /Q \"D:\\Apps\\禾岫 MIS\\\""));
    EXPECT_GT(text.find("rd /S /Q"), wait.size());

    in.folder = "/srv/禾岫/";
    in.releaseFile = in.folder + "UnInstall.running";
    EXPECT_EQ(removalScriptText(ScriptKind::PosixShell, in).find("UnInstall.running"), std::string::npos);
}

// The file API of Windows hands out paths with "/" (Qt) as well as "\\" (the shell); rd and DEL
// read "/" as a switch. Chinese folder names are written in GBK like the shortcut names.
TEST(RemovalScriptText, BatchWritesBackslashesAndGbkWhateverThePathsCameWith) {
    RemovalScriptInput in;
    in.folder = "C:/Apps/禾岫 MIS/";
    in.serverProgram = "C:/Apps/禾岫 MIS/Data/Bin/mysqld.exe";
    in.programs = "C:\\用户\\Programs";
    in.desktop = "C:/用户/Desktop";
    const std::string text = removalScriptText(ScriptKind::Batch, in);
    EXPECT_EQ(text, mis::utf8ToGbk("\"C:\\Apps\\禾岫 MIS\\Data\\Bin\\mysqld.exe\" -remove Torvanix\r\n"
                                   "\"C:\\Apps\\禾岫 MIS\\Data\\Bin\\mysqld.exe\" -remove Torvanix\r\n"
                                   "rd /S /Q \"C:\\Apps\\禾岫 MIS\\\"\r\n"
                                   "rd /S /Q \"C:\\Apps\\禾岫 MIS\\\"\r\n"
                                   "rd /S /Q \"C:\\Apps\\禾岫 MIS\\\"\r\n"
                                   "rd /S /Q \"C:\\用户\\Programs\\禾岫企业管理信息系统\"\r\n"
                                   "DEL \"C:\\用户\\Desktop\\禾岫企业管理信息系统.LNK\"\r\n"
                                   "DEL \"C:\\用户\\Desktop\\禾岫数据库备份恢复工具.LNK\"\r\n"));
}

// A name GBK cannot spell would reach the interpreter as '?', a wildcard for DEL: such a special
// folder gets no line, and an installation folder so named gets no script at all.
TEST(RemovalScriptText, BatchRefusesPathsOutsideGbk) {
    RemovalScriptInput in;
    in.folder = "C:\\Apps\\MIS\\";
    in.serverProgram = in.folder + "Data\\Bin\\mysqld.exe";
    in.programs = "C:\\Users\\\xF0\x9F\x98\x80\\Programs"; // U+1F600
    in.desktop = "C:\\Users\\a\\Desktop";
    const std::string text = removalScriptText(ScriptKind::Batch, in);
    EXPECT_EQ(text.find("Programs"), std::string::npos) << text;
    EXPECT_NE(text.find("Desktop"), std::string::npos) << text;

    in.folder = "C:\\Apps\\\xF0\x9F\x98\x80\\";
    in.serverProgram = in.folder + "Data\\Bin\\mysqld.exe";
    EXPECT_THROW(removalScriptText(ScriptKind::Batch, in), mis::Error);
}

TEST(RemovalScriptText, ShellQuotesEveryPathAndLeavesOutUnknownFolders) {
    RemovalScriptInput in;
    in.folder = "/opt/禾岫 it's $HOME/";
    in.serverProgram = "/opt/禾岫 it's $HOME/Data/Bin/mysqld";
    const std::string text = removalScriptText(ScriptKind::PosixShell, in);
    EXPECT_EQ(text, "#!/bin/sh\n"
                    "'/opt/禾岫 it'\\''s $HOME/Data/Bin/mysqld' -remove Torvanix\n"
                    "'/opt/禾岫 it'\\''s $HOME/Data/Bin/mysqld' -remove Torvanix\n"
                    "rm -rf --one-file-system -- '/opt/禾岫 it'\\''s $HOME'\n"
                    "rm -rf --one-file-system -- '/opt/禾岫 it'\\''s $HOME'\n"
                    "rm -rf --one-file-system -- '/opt/禾岫 it'\\''s $HOME'\n");
}

class RemovableFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(q("home/user")));
        ASSERT_TRUE(QDir().mkpath(q("empty")));
        StandIns::write(q("home/user/UnInstall"), "x");
        StandIns::write(q("empty/readme.txt"), "x");
        makeInstallation("suite 禾岫", "data/my.ini", "datadir=\"%2\"\n");
        ASSERT_TRUE(QFile::link(q("suite 禾岫"), q("link")));
    }
    // A folder with the uninstaller, another program of the system, the database folder
    // MISData beside the option file at optionFile, whose text names the folder as %1 and the
    // database folder as %2.
    void makeInstallation(const QString& name, const QString& optionFile, const QString& text) const {
        const QString dir = q(name + "/");
        const QString dataDir = QFileInfo(dir + optionFile).absolutePath() + "/MISData";
        ASSERT_TRUE(QDir().mkpath(dataDir));
        StandIns::write(dir + program("UnInstall.exe"), "x");
        StandIns::write(dir + program("dbkeeper.exe"), "x");
        StandIns::write(dir + optionFile, ("[mysqld]\n# datadir=/\nport=4600\n" +
                                           QString(text).replace("%1", dir).replace("%2", dataDir))
                                              .toUtf8());
    }
    static QString program(const char* windowsName) {
        return QString::fromStdString(mis::platform::programFileName(windowsName));
    }
    QString q(const QString& rel) const { return QString::fromStdString(m_dir.path()) + rel; }
    std::string s(const QString& rel) const { return q(rel).toStdString(); }
    bool check(const std::string& folder, std::string& canonical, std::string& reason) const {
        return checkRemovableFolder(folder, s("home/user"), canonical, reason);
    }
    mis::test::TempDir m_dir;
};

TEST_F(RemovableFolder, AcceptsAnInstallationFolderOnly) {
    std::string canonical, reason;
    ASSERT_TRUE(check(s("suite 禾岫/"), canonical, reason)) << reason;
    EXPECT_EQ(canonical, s("suite 禾岫/"));
    // The option file in another letter case, the value unquoted with blanks around "=".
    makeInstallation("upper", "DATA/MY.INI", "datadir = %2\n");
    ASSERT_TRUE(check(s("upper"), canonical, reason)) << reason;

    // An uninstaller copied among somebody's files is no installation.
    ASSERT_TRUE(QDir().mkpath(q("thesis/photos")));
    StandIns::write(q("thesis/UnInstall"), "x");
    StandIns::write(q("thesis/thesis.docx"), "years of work");
    StandIns::write(q("thesis/photos/1.jpg"), "x");
    // Near misses: the database folder elsewhere, missing or not named; no other program.
    makeInstallation("data elsewhere", "data/my.ini", "datadir=" + q("empty") + "\n");
    makeInstallation("data gone", "data/my.ini", "datadir=%1data/gone\n");
    makeInstallation("no datadir", "data/my.ini", "");
    makeInstallation("only uninstaller", "data/my.ini", "datadir=%2\n");
    ASSERT_TRUE(QFile::remove(q("only uninstaller/") + program("dbkeeper.exe")));

    struct Refused {
        std::string folder;
        std::string why;
    };
    const std::string optionFile = mis::displayPath("data/my.ini");
    for (const Refused& r :
         {Refused{"/", "文件系统的根目录"}, Refused{s("home/user/"), "主文件夹"},
          Refused{s("home"), "主文件夹"}, Refused{s("empty/"), "没有可读的 " + optionFile},
          Refused{s("thesis"), "没有可读的 " + optionFile}, Refused{s("data elsewhere"), "不是"},
          Refused{s("data gone"), "不是"}, Refused{s("no datadir"), "没有指明数据库文件夹"},
          Refused{s("only uninstaller"), "没有本系统的程序"},
          // A link to the installation (on Windows QFile::link makes a shortcut file: no folder).
          Refused{s("link/"), QFileInfo(q("link")).isSymLink() ? "链接" : "文件夹不存在"},
          Refused{s("gone/"), "文件夹不存在"},
          Refused{s("suite 禾岫/") + program("UnInstall.exe").toStdString(), "文件夹不存在"}}) {
        std::string c, why;
        EXPECT_FALSE(check(r.folder, c, why)) << r.folder;
        EXPECT_NE(why.find(r.why), std::string::npos) << r.folder << ": " << why;
        EXPECT_EQ(why, mis::displayPath(why)) << "paths spelt the system's way";
        EXPECT_TRUE(c.empty());
    }
}

// The database folder as installers have written it: as the server reads it (escaped
// back-slashes; on Windows forward slashes) and with back-slashes taken literally, as older
// installers wrote Windows folders. The folder's name holds "\new": a backslash inside a POSIX
// file name, a separator on Windows.
TEST_F(RemovableFolder, ReadsTheDatabaseFolderInEveryFormAnInstallerWrote) {
    const QString name = "odd\\new 禾岫";
    makeInstallation(name, "data/my.ini", "");
    const QString native = QDir::toNativeSeparators(q(name + "/data/MISData"));
    struct Form {
        const char* what;
        QString value;
    };
    for (const Form& form : {Form{"escaped", QString(native).replace("\\", "\\\\")}, Form{"literal", native},
                             Form{"forward", QDir::fromNativeSeparators(native)}}) {
        for (const char* quote : {"\"", ""}) {
            StandIns::write(q(name + "/data/my.ini"), ("[mysqld]\r\nbasedir=x\r\ndatadir=" + QString(quote) +
                                                       form.value + quote + "\r\n")
                                                          .toUtf8());
            std::string canonical, reason;
            EXPECT_TRUE(check(s(name), canonical, reason)) << form.what << quote << ": " << reason;
        }
    }
}

TEST(RemovalScriptFile, NeverReplacesAFileOfTheSameName) {
    mis::test::TempDir dir;
    const QString parent = QString::fromStdString(dir.path());
    StandIns::write(parent + "Uninstall.sh", "somebody else's\n");
    StandIns::write(parent + "Uninstall-2.sh", "also kept\n");
    const std::string path = writeScriptFile(dir.path(), "Uninstall", ".sh", "#!/bin/sh\n");
    EXPECT_EQ(path, dir.path() + "Uninstall-3.sh");
    EXPECT_EQ(StandIns::read(parent + "Uninstall.sh"), "somebody else's\n");
    EXPECT_EQ(StandIns::read(parent + "Uninstall-2.sh"), "also kept\n");
    EXPECT_EQ(StandIns::read(QString::fromStdString(path)), "#!/bin/sh\n");
    // A dangling link of that name is not followed either.
    ASSERT_TRUE(QFile::link(parent + "elsewhere", parent + "Other.sh"));
    EXPECT_EQ(writeScriptFile(dir.path(), "Other", ".sh", "x"), dir.path() + "Other-2.sh");
    EXPECT_FALSE(QFile::exists(parent + "elsewhere"));

    EXPECT_THROW(writeScriptFile(dir.path() + "no such folder/", "Uninstall", ".sh", "x"), mis::Error);
}

// The script run for real on a temporary tree: the installation (with a link to a folder
// outside it), the user's menu and desktop, and neighbours that must survive.
TEST(RemovalScriptRun, RemovesTheInstallationAndItsShortcutsOnly) {
    if (mis::platform::systemScriptKind() != mis::platform::ScriptKind::PosixShell)
        GTEST_SKIP()
            << "a shell script with systemd stand-ins; the batch file's run is the Windows install test's";
    StandIns env; // systemctl stand-in for the server's "-remove"; folder .../禾岫 安装/MIS 系统/
    env.pointOptionFileHere();
    const QString root = QString::fromStdString(env.root());
    const QString dir = env.qFolder();
    const QString above = QDir::cleanPath(dir + "..") + "/";
    StandIns::write(dir + "UnInstall", "program");
    StandIns::write(dir + "Data/MISData/table.ibd", "data");
    ASSERT_TRUE(QDir().mkpath(root + "outside/deep"));
    StandIns::write(root + "outside/deep/keep.txt", "keep");
    ASSERT_TRUE(QFile::link(root + "outside", dir + "link to outside"));
    StandIns::write(above + "neighbour.txt", "keep");
    StandIns::write(above + "Uninstall.sh", "not ours");
    const QString menu = root + "home/.local/share/applications/";
    const QString desktop = root + "home/桌面/";
    ASSERT_TRUE(QDir().mkpath(menu + QStringLiteral("禾岫企业管理信息系统")));
    StandIns::write(menu + QStringLiteral("禾岫企业管理信息系统/dbkeeper.desktop"), "entry");
    StandIns::write(menu + "other.desktop", "keep");
    ASSERT_TRUE(QDir().mkpath(desktop));
    StandIns::write(desktop + QStringLiteral("禾岫企业管理信息系统.desktop"), "shortcut");
    StandIns::write(desktop + QStringLiteral("禾岫数据库备份恢复工具.desktop"), "shortcut");
    StandIns::write(desktop + "other.desktop", "keep");
    // The database unit as "/install Torvanix" left it.
    ASSERT_EQ(QProcess::execute(dir + "Data/Bin/mysqld", {"/install", "Torvanix"}), 0);
    ASSERT_TRUE(QFile::exists(env.unitFolder() + "torvanix.service"));

    std::string canonical, reason;
    ASSERT_TRUE(checkRemovableFolder(dir.toStdString(), (root + "home").toStdString(), canonical, reason))
        << reason;
    RemovalScriptInput in;
    in.folder = canonical;
    in.serverProgram = mis::installPath(canonical, "data\\bin\\mysqld.exe");
    in.programs = QDir::cleanPath(menu).toStdString();
    in.desktop = QDir::cleanPath(desktop).toStdString();
    const std::string script = writeScriptFile(above.toStdString(), "Uninstall", ".sh",
                                               removalScriptText(ScriptKind::PosixShell, in));
    EXPECT_EQ(script, (above + "Uninstall-2.sh").toStdString());

    QProcess sh;
    sh.setWorkingDirectory(above);
    sh.start("/bin/sh", {QString::fromStdString(script)});
    ASSERT_TRUE(sh.waitForFinished(30000));
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();

    EXPECT_FALSE(QFileInfo::exists(dir)) << "installation folder still there";
    EXPECT_FALSE(QFile::exists(env.unitFolder() + "torvanix.service"));
    EXPECT_TRUE(env.recorded().contains("systemctl --quiet disable torvanix.service"));
    EXPECT_FALSE(QFileInfo::exists(menu + QStringLiteral("禾岫企业管理信息系统")));
    EXPECT_FALSE(QFileInfo::exists(desktop + QStringLiteral("禾岫企业管理信息系统.desktop")));
    EXPECT_FALSE(QFileInfo::exists(desktop + QStringLiteral("禾岫数据库备份恢复工具.desktop")));
    // Untouched: the link's target, the neighbours, the other entries, the other script, our script.
    EXPECT_EQ(StandIns::read(root + "outside/deep/keep.txt"), "keep");
    EXPECT_EQ(StandIns::read(above + "neighbour.txt"), "keep");
    EXPECT_EQ(StandIns::read(above + "Uninstall.sh"), "not ours");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(script)));
    EXPECT_EQ(StandIns::read(menu + "other.desktop"), "keep");
    EXPECT_EQ(StandIns::read(desktop + "other.desktop"), "keep");
}

// Windows: the uninstaller (a stand-in that lingers 5 s) still holds its release file when its
// removal script starts; the script deletes nothing until the uninstaller has ended, then
// removes the folder whole.
TEST(RemovalScriptRun, BatchWaitsUntilTheLingeringUninstallerHasEnded) {
#ifndef MIS_RELEASE_HOLDER
    GTEST_SKIP() << "the batch file's wait for a program that Windows will not delete while it runs";
#else
    auto waitFor = [](const std::function<bool()>& cond) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };
    mis::test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path()) + QStringLiteral("禾岫 安装/");
    ASSERT_TRUE(QDir().mkpath(folder + "Data/MISData"));
    StandIns::write(folder + "Data/MISData/table.ibd", "data");
    StandIns::write(folder + "UnInstall.exe", "program");
    const QString release = folder + "UnInstall.running";
    QProcess holder;
    holder.start(MIS_RELEASE_HOLDER, {QDir::toNativeSeparators(release), "5"});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(release); }));

    RemovalScriptInput in;
    in.folder = folder.toStdString();
    in.serverProgram = mis::installPath(in.folder, "data\\bin\\mysqld.exe");
    in.releaseFile = release.toStdString();
    const std::string script =
        writeScriptFile(dir.path(), "Uninstall", ".bat", removalScriptText(ScriptKind::Batch, in));
    ASSERT_TRUE(mis::platform::startScriptDetached(script, dir.path()));

    ASSERT_TRUE(holder.waitForFinished(60000));
    EXPECT_TRUE(QFile::exists(folder + "Data/MISData/table.ibd"))
        << "deleted while the uninstaller still ran";
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(folder); })) << "the folder was not removed";
#endif
}

} // namespace
