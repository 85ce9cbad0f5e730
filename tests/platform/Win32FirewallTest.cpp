// The firewall port opening on Windows against a stand-in netsh (a batch file in the current
// folder, which is searched before the system's): a refused rule is a failure with netsh's own
// words, a rule that netsh then lists is open, and a rule that netsh says it added but does not
// list (wine's netsh answers every command with success) is reported as unconfirmed.
#include "platform/Firewall.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace mis::platform;

namespace {

class CurrentFolder {
  public:
    explicit CurrentFolder(const std::string& path) : m_old(QDir::currentPath()) {
        QDir::setCurrent(QString::fromStdString(path));
    }
    ~CurrentFolder() { QDir::setCurrent(m_old); }

  private:
    QString m_old;
};

TEST(Win32Firewall, TheRuleCountsAsOpenOnlyWhenNetshListsIt) {
    struct Case {
        const char* name;
        bool addRefused;
        bool listsRule;
        FirewallResult::Status expected;
        const char* calls; // the netsh commands run, by their third word
    } cases[] = {
        {"refused", true, false, FirewallResult::Status::Failed, "delete\r\nadd\r\n"},
        {"listed", false, true, FirewallResult::Status::Opened, "delete\r\nadd\r\nshow\r\n"},
        {"pretends", false, false, FirewallResult::Status::Unconfirmed, "delete\r\nadd\r\nshow\r\n"},
    };
    for (const Case& c : cases) {
        mis::test::TempDir dir;
        const std::string log = dir.file("calls.txt");
        const std::string logName = QDir::toNativeSeparators(QString::fromStdString(log)).toStdString();
        std::string bat = "@echo off\r\necho %3>>\"" + logName + "\"\r\n";
        if (c.addRefused)
            bat += "if \"%3\"==\"add\" (echo The requested operation requires elevation.& exit /b 1)\r\n";
        if (c.listsRule)
            bat += "if \"%3\"==\"show\" (echo Rule Name:    Torvanix& echo LocalPort:    4600)\r\n";
        bat += "exit /b 0\r\n";
        mis::test::writeFile(dir.file("netsh.bat"), bat);

        CurrentFolder here(dir.path());
        const FirewallResult r = openTcpPort(4600, "Torvanix", std::chrono::seconds(60));
        EXPECT_EQ(r.status, c.expected) << c.name << ": " << r.detail;
        EXPECT_EQ(mis::test::readFile(log), c.calls) << c.name;
        if (c.expected == FirewallResult::Status::Failed)
            EXPECT_NE(r.detail.find("requires elevation"), std::string::npos) << c.name << ": " << r.detail;
    }
}

} // namespace
