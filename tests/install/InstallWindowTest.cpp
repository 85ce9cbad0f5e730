// The installer's window on any system: it runs the sequence when shown, says under its bar which
// step is in progress and how long a slow one has waited, and ends with one message box. The
// steps' work is played by a scripted backend (the systems' backends have tests of their own).
#include "install/MainForm.h"
#include "shared/Error.h"
#include "shared/InstallFolder.h"
#include "support/GuiApp.h"
#include "support/ScriptedPrompt.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>
#include <optional>

using namespace mis::install;

namespace {

const QString kSuccess = QStringLiteral("《禾岫企业管理信息系统》已经安装成功。");
const QString kFailure =
    QStringLiteral("《禾岫企业管理信息系统》安装时发送错误，请检查4600端口以及其它服务程序所占的资源。\r"
                   "如需要可联系本公司，电话：0000-00000000。");

// Plays every step: notes the window's step line as the step begins, waits where told (calling
// the idle callback, as the systems' backends do) and fails where told.
class ScriptedBackend : public InstallBackend {
  public:
    ScriptedBackend(mis::platform::IdleCallback idle, std::function<QString()> stepLine, QStringList& lines)
        : linesShown(lines), m_idle(std::move(idle)), m_stepLine(std::move(stepLine)) {}

    std::string perform(const InstallStep& step) override {
        linesShown << m_stepLine();
        if (step.id == slowStep) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 2300)
                m_idle();
            linesShown << m_stepLine();
        }
        if (step.id == failingStep)
            throw mis::Error("服务没有在限定时间内启动。");
        return {};
    }
    // "Access denied": the process runs without the rights its steps need.
    bool mayChangeSystem() override { return !refusesRights; }

    bool refusesRights = false;

    std::optional<InstallStepId> slowStep, failingStep;
    QStringList& linesShown; // outlives the backend, which the window drops at the end

  private:
    mis::platform::IdleCallback m_idle;
    std::function<QString()> m_stepLine;
};

class InstallWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        mis::test::guiApp();
        m_folder = m_dir.path() + "禾岫 安装/";
        const QString data = QString::fromStdString(m_folder) + "Data";
        ASSERT_TRUE(QDir().mkpath(data + "/MISData"));
        ASSERT_TRUE(
            QFile::copy(QString::fromLocal8Bit(qgetenv("MIS_DIST_DIR")) + "/Data/my.ini", data + "/my.ini"));
        mis::setInstallFolder(m_folder);
    }
    void TearDown() override { mis::setInstallFolder(""); }

    // Shows the window with a scripted backend set up by prepare; returns the step lines the
    // backend saw.
    QStringList runWindow(const std::function<void(ScriptedBackend&)>& prepare) {
        QStringList lines;
        TMainFrm form;
        form.setBackendFactory([&](mis::platform::IdleCallback idle) {
            auto backend = std::make_unique<ScriptedBackend>(
                std::move(idle), [&form] { return form.findChild<QLabel*>("Label2")->text(); }, lines);
            prepare(*backend);
            return backend;
        });
        form.show();
        EXPECT_TRUE(mis::test::waitUntil([&] { return !form.isVisible(); }, 60000));
        return lines;
    }

    mis::test::TempDir m_dir;
    std::string m_folder;
    mis::test::ScriptedPrompt m_prompt;
};

TEST_F(InstallWindow, RunsTheSequenceOnShowSaysEachStepAndEndsWithOneMessage) {
    {
        TMainFrm form;
        EXPECT_EQ(form.size(), QSize(314, 70));
        EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(form.findChild<QLabel*>("Label1")->text(),
                  QStringLiteral("安装程序正在设置运行环境，请稍候……"));
        EXPECT_EQ(form.findChild<QProgressBar*>("ProgressBar1")->geometry(), QRect(28, 36, 245, 17));
        EXPECT_EQ(form.findChild<QProgressBar*>("ProgressBar1")->maximum(), 20);
    }
    const QStringList lines =
        runWindow([](ScriptedBackend& b) { b.slowStep = InstallStepId::StartDatabaseService; });
    EXPECT_EQ(lines.join('|').toStdString(),
              "第2/9步：只允许管理员修改安装文件夹中的程序|第3/9步：注册短信服务 SMS|第4/9步：启用防火墙|"
              "第5/9步：在防火墙中开放TCP 4600端口|第6/9步：注册数据库服务 Torvanix|"
              "第7/9步：启动数据库服务 Torvanix|第7/9步：启动数据库服务 Torvanix（已等待 2 秒）|"
              "第8/9步：启动短信服务 SMS|第9/9步：启动管理程序 Torvanix");
    EXPECT_EQ(m_prompt.messages(), QStringList{kSuccess});
    EXPECT_EQ(m_prompt.shown.front().caption, TMainFrm::applicationTitle());
    // The first step is the sequence's own: the option file names this folder now.
    QFile ini(QString::fromStdString(m_folder) + "Data/my.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    // With forward slashes on Windows too: the server reads back-slashes as escapes.
    const QString folder = QDir::fromNativeSeparators(QString::fromStdString(m_folder));
    EXPECT_TRUE(text.contains("\nbasedir=\"" + folder + "Data/\"\r\n")) << text.toStdString();
}

TEST_F(InstallWindow, WithoutAdministratorRightsSaysSoAndChangesNothing) {
    const QString ini = QString::fromStdString(m_folder) + "Data/my.ini";
    QFile before(ini);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray original = before.readAll();
    before.close();
    const QStringList lines = runWindow([](ScriptedBackend& b) { b.refusesRights = true; });
    EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
    ASSERT_EQ(m_prompt.messages().size(), 1);
    EXPECT_EQ(m_prompt.messages()[0], QString::fromUtf8(kNeedsAdministratorMessage));
    EXPECT_TRUE(m_prompt.messages()[0].contains(QStringLiteral("以管理员身份运行")));
    QFile after(ini);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original);
}

TEST_F(InstallWindow, FailureEndsTheSequenceWithTheStepAndItsReason) {
    const QStringList lines =
        runWindow([](ScriptedBackend& b) { b.failingStep = InstallStepId::StartSmsService; });
    EXPECT_EQ(lines.last(), QStringLiteral("第8/9步：启动短信服务 SMS"));
    ASSERT_EQ(m_prompt.messages().size(), 1);
    EXPECT_EQ(m_prompt.messages()[0],
              kFailure +
                  QStringLiteral("\r\r失败的步骤：启动短信服务 SMS\r原因：服务没有在限定时间内启动。"));
}

} // namespace
