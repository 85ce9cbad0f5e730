// hostpick driven offscreen: the window, the stored address and the test against the real server.
#include "hostpick/MainForm.h"
#include "shared/IniFile.h"
#include "shared/InstallFolder.h"
#include "shared/MisIni.h"
#include "support/GuiApp.h"
#include "support/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using mis::hostpick::TMainFrm;

namespace {

// The message expected when the folder holds no stored address: on a first start, and also after
// an empty box was saved.
const QString kMissing = QStringLiteral("找不到MIS.INI或相关的项目已被删除。");
// The message expected when a stored value exists but is not usable as an address; unlike the
// missing case, the box then keeps its default address.
const QString kDamaged = QStringLiteral("找不到MIS.INI或数据已损坏。");

// Each test gets a fresh temporary folder as the installation folder, and TearDown resets it to an
// empty path so no later test inherits it; the tests read what the window showed from m_prompt.
class Hostpick : public ::testing::Test {
  protected:
    void SetUp() override {
        mis::test::guiApp();
        mis::setInstallFolder(m_dir.path());
    }
    void TearDown() override { mis::setInstallFolder(""); }

    QLineEdit* edit(TMainFrm& f) { return f.findChild<QLineEdit*>("Edit1"); }
    // The button is not checked for null, so a renamed button crashes the test instead of failing
    // it.
    void click(TMainFrm& f, const char* name) { f.findChild<QPushButton*>(name)->click(); }

    mis::test::TempDir m_dir;
    mis::test::ScriptedPrompt m_prompt;
};

// Pins the exact pixel geometry. The tab order runs from the edit to Button1 (测试), although
// Button2 sits to its left.
TEST_F(Hostpick, LayoutAndTexts) {
    TMainFrm f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("连接配置程序"));
    EXPECT_EQ(f.size(), QSize(284, 154));
    EXPECT_EQ(f.findChild<QLabel*>("Label1")->text(), QStringLiteral("服务器IP地址："));
    EXPECT_EQ(f.findChild<QLabel*>("Label1")->pos(), QPoint(40, 24));
    EXPECT_EQ(edit(f)->geometry(), QRect(40, 48, 201, 22));
    EXPECT_EQ(edit(f)->text(), "127.0.0.1");
    EXPECT_EQ(f.findChild<QPushButton*>("Button2")->geometry(), QRect(88, 80, 75, 25));
    EXPECT_EQ(f.findChild<QPushButton*>("Button2")->text(), QStringLiteral("保存"));
    EXPECT_EQ(f.findChild<QPushButton*>("Button1")->geometry(), QRect(168, 80, 75, 25));
    EXPECT_EQ(f.findChild<QPushButton*>("Button1")->text(), QStringLiteral("测试"));
    EXPECT_EQ(edit(f)->nextInFocusChain(), f.findChild<QPushButton*>("Button1"));
}

// The inner scope destroys the first window before the second starts, and clearing the record
// makes the final isEmpty check cover only the second start: a stored address opens without any
// message, and a successful save hides the window.
TEST_F(Hostpick, FirstStartWithoutFileThenSaveThenNextStartShowsAddress) {
    {
        TMainFrm f;
        f.show();
        EXPECT_EQ(edit(f)->text(), "");
        EXPECT_EQ(m_prompt.messages(), QStringList{kMissing});
        edit(f)->setText("127.0.0.1");
        click(f, "Button2");
        EXPECT_EQ(m_prompt.messages().last(), QStringLiteral("保存成功，请启动[企业管理信息系统]"));
        EXPECT_FALSE(f.isVisible());
    }
    m_prompt.shown.clear();
    TMainFrm again;
    again.show();
    EXPECT_EQ(edit(again)->text(), "127.0.0.1");
    EXPECT_TRUE(m_prompt.messages().isEmpty());
}

// A cleared box is saved as no address at all: it reads back as Missing, not as an empty address.
TEST_F(Hostpick, SavingAnEmptyBoxReadsAsMissingNextTime) {
    mis::writeServerAddress(m_dir.path(), "10.1.1.1");
    {
        TMainFrm f;
        f.show();
        edit(f)->clear();
        click(f, "Button2");
    }
    EXPECT_EQ(mis::readServerAddress(m_dir.path()).status, mis::StoredServerAddress::Status::Missing);
}

TEST_F(Hostpick, DamagedValueKeepsTheDefaultAddress) {
    // The value is written straight into the file, past the window's own save, to plant a value
    // the reader rejects.
    mis::IniFile(m_dir.file("MIS.ini")).writeString("Server", "ServerIP", "ABCDEFGHIJKLMNO");
    TMainFrm f;
    f.show();
    EXPECT_EQ(edit(f)->text(), "127.0.0.1");
    EXPECT_EQ(m_prompt.messages(), QStringList{kDamaged});
}

TEST_F(Hostpick, SaveFailureKeepsTheWindowOpen) {
    // A folder that does not exist makes the save fail; the window must then stay open, so the
    // address can be saved again.
    mis::setInstallFolder(m_dir.file("no/such/folder"));
    TMainFrm f;
    f.show();
    edit(f)->setText("10.0.0.1");
    click(f, "Button2");
    EXPECT_EQ(m_prompt.messages().last(), QStringLiteral("保存失败，请重试。"));
    EXPECT_TRUE(f.isVisible());
}

// The server's count of connection attempts since it started; two readings that are equal show
// that no new connection came in between them.
long long serverConnections(mis::db::Connection& c) {
    return std::stoll(c.query("SHOW GLOBAL STATUS LIKE 'Connections'").text(0, "Value"));
}

TEST_F(Hostpick, TestButtonAgainstTheRealServer) {
    mis::test::TestDatabase db;
    MIS_REQUIRE_TEST_DATABASE(db);
    mis::writeServerAddress(m_dir.path(), "127.0.0.1");
    TMainFrm f;
    f.show();
    const QString ok = QStringLiteral("成功连接到服务器：127.0.0.1。请保存后再启动[企业管理信息系统]");
    click(f, "Button1");
    EXPECT_EQ(m_prompt.messages().last(), ok);
    // The same address again uses the open connection: no new connection reaches the server.
    long long before = serverConnections(db.connection());
    click(f, "Button1");
    EXPECT_EQ(m_prompt.messages().last(), ok);
    EXPECT_EQ(serverConnections(db.connection()), before);

    // Nothing listens on 127.0.0.2; a typed address with blanks is tried as typed.
    for (const QString& bad : {QStringLiteral("127.0.0.2"), QStringLiteral(" 127.0.0.1 x")}) {
        edit(f)->setText(bad);
        click(f, "Button1");
        EXPECT_EQ(m_prompt.messages().last(),
                  QStringLiteral("无法连接到服务器：") + bad + QStringLiteral("。"));
    }
    EXPECT_TRUE(f.isVisible());
}

} // namespace
