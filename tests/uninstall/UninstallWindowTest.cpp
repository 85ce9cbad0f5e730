// The uninstaller's window on any system, over a folder that is no installation or without the
// rights to control services: it runs the sequence when shown, which refuses before anything
// changes, says so in one message box and closes; the folder and its neighbours stay as they were.
#include "platform/ProgramFile.h"
#include "platform/ServiceRegistry.h"
#include "shared/InstallFolder.h"
#include "support/GuiApp.h"
#include "support/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "uninstall/MainForm.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

using namespace mis::uninstall;

namespace {

TEST(UninstallWindow, FolderThatIsNoInstallationIsRefusedWithOneMessage) {
    mis::test::guiApp();
    mis::test::TempDir dir;
    // An uninstaller copied among somebody's files.
    const QString folder = QString::fromStdString(dir.path()) + QStringLiteral("论文 资料/");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = QString::fromStdString(mis::platform::programFileName("UnInstall.exe"));
    for (const QString& name : {program, QStringLiteral("thesis.docx")}) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("years of work");
    }
    mis::test::ScriptedPrompt prompt;
    {
        TMainFrm form;
        form.setOptionsAdjuster([&](UninstallSequence::Options& o) {
            o.folder = folder.toStdString();
            o.home = dir.path() + "home/";
            o.programsFolder.clear();
            o.desktopFolder.clear();
        });
        EXPECT_EQ(form.size(), QSize(308, 107));
        EXPECT_EQ(form.findChild<QLabel*>("Label1")->text(),
                  QStringLiteral("卸载程序正在删除文件，请稍候……"));
        form.show();
        ASSERT_TRUE(mis::test::waitUntil([&] { return !form.isVisible(); }, 60000));
        EXPECT_EQ(form.result(), UninstallSequence::Result::Kept);
    }
    ASSERT_EQ(prompt.messages().size(), 1);
    EXPECT_EQ(prompt.shown.front().caption, TMainFrm::applicationTitle());
    const QString message = prompt.messages().front();
    EXPECT_TRUE(message.startsWith(QString::fromUtf8(kFolderRefusedMessage) + "\r")) << message.toStdString();
    // The reason names the folder the way this system spells paths.
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(folder))) << message.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files), QStringList());
}

// A service manager that refuses this process everything ("access denied"), noting what was
// asked of it.
class RefusingRegistry : public mis::platform::ServiceRegistry {
  public:
    explicit RefusingRegistry(QStringList& calls) : m_calls(calls) {}
    void registerService(const std::string& name, const std::string&, const std::string&,
                         const std::vector<std::string>&, int) override {
        refuse("register " + name);
    }
    void unregisterService(const std::string& name) override { refuse("unregister " + name); }
    bool mayManage() override { return false; }
    void start(const std::string& name) override { refuse("start " + name); }
    void stop(const std::string& name) override { refuse("stop " + name); }
    bool isActive(const std::string&) override { return true; }
    bool waitForStop(const std::string&, std::chrono::milliseconds) override { return false; }

  private:
    void refuse(const std::string& what) {
        m_calls << QString::fromStdString(what);
        throw std::runtime_error("access denied");
    }
    QStringList& m_calls;
};

TEST(UninstallWindow, WithoutAdministratorRightsSaysSoBeforeAnythingChanges) {
    mis::test::guiApp();
    mis::test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path()) + QStringLiteral("禾岫/");
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList calls;
    mis::test::ScriptedPrompt prompt;
    {
        TMainFrm form;
        form.setOptionsAdjuster([&](UninstallSequence::Options& o) {
            o.folder = folder.toStdString();
            o.home = dir.path() + "home/";
            o.programsFolder.clear();
            o.desktopFolder.clear();
            o.services = [&calls] { return std::make_unique<RefusingRegistry>(calls); };
        });
        form.show();
        ASSERT_TRUE(mis::test::waitUntil([&] { return !form.isVisible(); }, 60000));
        EXPECT_EQ(form.result(), UninstallSequence::Result::Kept);
    }
    EXPECT_EQ(prompt.messages(), QStringList{QString::fromUtf8(kNeedsAdministratorMessage)});
    EXPECT_TRUE(calls.isEmpty()) << calls.join('|').toStdString();
    // No removal script was written beside the folder.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files), QStringList());
}

} // namespace
