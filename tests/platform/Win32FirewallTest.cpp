// The firewall port opening on Windows against a stand-in netsh (a batch file given by its
// path): a refused rule is reported as refused with netsh's own words (in the console's code
// page 936, shown as Chinese text), a rule that netsh then lists is open, and a rule that netsh
// says it added but does not list (wine's netsh answers every command with success) is reported
// as unconfirmed. The uninstaller's removal of the rule asks netsh to delete it. A netsh planted
// in the current folder is never run: the system's is.
#include "platform/CodePage.h"
#include "platform/Firewall.h"
#include "platform/Launcher.h"
#include "platform/win32/Netsh.h"
#include "support/CurrentFolder.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace mis::platform;

namespace {

using mis::test::CurrentFolder;

TEST(Win32Firewall, TheRuleCountsAsOpenOnlyWhenNetshListsIt) {
    struct Case {
        const char* name;
        bool addRefused;
        bool listsRule;
        FirewallResult::Status expected;
        const char* calls; // the netsh commands run, by their third word
    } cases[] = {
        {"refused", true, false, FirewallResult::Status::Refused, "delete\r\nadd\r\n"},
        {"listed", false, true, FirewallResult::Status::Opened, "delete\r\nadd\r\nshow\r\n"},
        {"pretends", false, false, FirewallResult::Status::Unconfirmed, "delete\r\nadd\r\nshow\r\n"},
    };
    for (const Case& c : cases) {
        mis::test::TempDir dir;
        const std::string log = dir.file("calls.txt");
        const std::string logName = QDir::toNativeSeparators(QString::fromStdString(log)).toStdString();
        std::string bat = "@echo off\r\necho %3>>\"" + logName + "\"\r\n";
        // What a Chinese system's netsh says, in its console's code page.
        if (c.addRefused)
            bat += "if \"%3\"==\"add\" (echo " + mis::platform::utf16ToGbk(u"请求的操作需要提升。") +
                   "& exit /b 1)\r\n";
        if (c.listsRule)
            bat += "if \"%3\"==\"show\" (echo Rule Name:    Torvanix& echo LocalPort:    4600)\r\n";
        bat += "exit /b 0\r\n";
        mis::test::writeFile(dir.file("netsh.bat"), bat);

        const FirewallResult r =
            win32::openTcpPortWith(dir.file("netsh.bat"), 4600, "Torvanix", std::chrono::seconds(60), {});
        EXPECT_EQ(r.status, c.expected) << c.name << ": " << r.detail;
        EXPECT_EQ(mis::test::readFile(log), c.calls) << c.name;
        if (c.expected == FirewallResult::Status::Refused) {
            EXPECT_NE(r.detail.find("请求的操作需要提升"), std::string::npos) << c.name << ": " << r.detail;
            EXPECT_NE(r.run.output.find("请求的操作需要提升"), std::string::npos)
                << c.name << ": " << r.run.output;
        }
    }
}

TEST(Win32Firewall, RemovesTheRuleByItsNameAndPort) {
    mis::test::TempDir dir;
    const std::string log = dir.file("calls.txt");
    const std::string logName = QDir::toNativeSeparators(QString::fromStdString(log)).toStdString();
    mis::test::writeFile(dir.file("netsh.bat"), "@echo off\r\necho %*>>\"" + logName + "\"\r\nexit /b 0\r\n");
    EXPECT_TRUE(
        win32::closeTcpPortWith(dir.file("netsh.bat"), 4600, "Torvanix", std::chrono::seconds(60), {}));
    EXPECT_EQ(mis::test::readFile(log),
              "advfirewall firewall delete rule name=Torvanix protocol=TCP localport=4600\r\n");
}

TEST(Win32Firewall, NetshPlantedInTheCurrentFolderIsNotRun) {
    mis::test::TempDir dir;
    const std::string marker = dir.file("planted-ran.txt");
    const std::string markerName = QDir::toNativeSeparators(QString::fromStdString(marker)).toStdString();
    for (const char* name : {"netsh.bat", "netsh.cmd", "cmd.bat"})
        mis::test::writeFile(dir.file(name), "@echo planted>\"" + markerName + "\"\r\nexit /b 0\r\n");
    CurrentFolder here(dir.path());
    const std::string netsh = findProgram("netsh");
    EXPECT_EQ(QFileInfo(QString::fromStdString(netsh)).fileName().toLower(), "netsh.exe") << netsh;
    openTcpPort(4600, "Torvanix", std::chrono::seconds(60));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
}

} // namespace
