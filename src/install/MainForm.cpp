#include "install/MainForm.h"

#include "gui/Prompt.h"
#include "shared/InstallFolder.h"

#include <QApplication>

namespace mis::install {

QString TMainFrm::applicationTitle() {
    return QStringLiteral("禾岫管理信息系统安装程序");
}

TMainFrm::TMainFrm(QWidget* parent)
    : SequenceWindow({applicationTitle(), QSize(314, 70), QStringLiteral("安装程序正在设置运行环境，请稍候……"),
                      QPoint(28, 16), QRect(28, 36, 245, 17)},
                     parent) {
    m_makeBackend = [](platform::IdleCallback idle) {
        return createInstallBackend(installFolder(), std::move(idle));
    };
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::BitBtn1Click() {
    beginSequence();
    // Every wait of the sequence keeps the window painted and the bar moving.
    auto backend = m_makeBackend([] { QApplication::processEvents(); });
    m_outcome = runInstallSequence(installFolder(), *backend);
    gui::prompt().information(applicationTitle(), QString::fromStdString(m_outcome.message()));
    close();
}

} // namespace mis::install
