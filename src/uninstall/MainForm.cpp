#include "uninstall/MainForm.h"

#include "gui/Prompt.h"
#include "platform/SpecialFolders.h"
#include "platform/SystemInfo.h"
#include "shared/InstallFolder.h"

#include <QApplication>
#include <QFont>
#include <QLabel>

namespace mis::uninstall {

UninstallSequence::Options standardOptions() {
    UninstallSequence::Options o;
    o.folder = installFolder();
    o.home = platform::homeFolder();
    o.programsFolder = platform::applicationMenuFolder();
    o.desktopFolder = platform::desktopFolder();
    return o;
}

namespace {
const QString kRemovingText = QStringLiteral("卸载程序正在删除文件，请稍候……");
// While the last backup runs nothing is being deleted yet, and the window must not say so.
const QString kBackingUpText = QStringLiteral("卸载程序正在备份数据，请稍候……");
} // namespace

QString TMainFrm::applicationTitle() {
    return QStringLiteral("禾岫管理信息系统卸载程序");
}

TMainFrm::TMainFrm(QWidget* parent)
    : SequenceWindow(
          {applicationTitle(), QSize(308, 107), kRemovingText, QPoint(28, 24), QRect(28, 48, 241, 17)},
          parent) {
    QFont lf(QStringLiteral("宋体"));
    lf.setPixelSize(15);
    Label1->setFont(lf);
    Label1->setStyleSheet(QStringLiteral("color: blue;"));
    Label1->adjustSize();
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::BitBtn5Click() {
    beginSequence();
    UninstallSequence::Options o = standardOptions();
    o.idle = [] { QApplication::processEvents(); };
    o.stageChanged = [this](UninstallSequence::Stage stage) {
        Label1->setText(stage == UninstallSequence::Stage::Backup ? kBackingUpText : kRemovingText);
        Label1->adjustSize();
        QApplication::processEvents();
    };
    if (m_adjust)
        m_adjust(o);
    UninstallSequence sequence(std::move(o), gui::prompt(), applicationTitle());
    m_result = sequence.run();
    m_scriptPath = sequence.scriptPath();
    close();
}

} // namespace mis::uninstall
