#include "install/MainForm.h"

#include "gui/Prompt.h"
#include "shared/InstallFolder.h"

#include <QApplication>
#include <QLabel>

namespace mis::install {

QString TMainFrm::applicationTitle() {
    return QStringLiteral("禾岫管理信息系统安装程序");
}

TMainFrm::TMainFrm(QWidget* parent)
    : SequenceWindow({applicationTitle(), QSize(314, 70),
                      QStringLiteral("安装程序正在设置运行环境，请稍候……"), QPoint(28, 16),
                      QRect(28, 36, 245, 17)},
                     parent) {
    // In the space under the bar, smaller and grey, so that the window's own line stays the message.
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    QFont f = font();
    f.setPixelSize(12);
    Label2->setFont(f);
    Label2->setStyleSheet(QStringLiteral("color: #555555;"));
    Label2->setGeometry(28, 55, 286, 14);

    m_makeBackend = [](platform::IdleCallback idle) {
        return createInstallBackend(installFolder(), std::move(idle));
    };
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::showStep(const InstallStep& step, int number) {
    m_step =
        QStringLiteral("第%1/%2步：").arg(number).arg(kInstallSteps.size()) + QString::fromUtf8(step.title);
    m_stepClock.start();
    m_shownSeconds = 0;
    Label2->setText(m_step);
    QApplication::processEvents();
}

// Called during every wait of a step: a step that takes long tells how long it has waited.
void TMainFrm::showWaiting() {
    const qint64 seconds = m_stepClock.isValid() ? m_stepClock.elapsed() / 1000 : 0;
    if (seconds != m_shownSeconds) {
        m_shownSeconds = seconds;
        Label2->setText(m_step + QStringLiteral("（已等待 %1 秒）").arg(seconds));
    }
}

void TMainFrm::BitBtn1Click() {
    beginSequence();
    // Every wait of the sequence keeps the window painted and the bar moving.
    auto backend = m_makeBackend([this] {
        showWaiting();
        QApplication::processEvents();
    });
    m_outcome = runInstallSequence(installFolder(), *backend,
                                   [this](const InstallStep& step, int number) { showStep(step, number); });
    gui::prompt().information(applicationTitle(), QString::fromStdString(m_outcome.message()));
    close();
}

} // namespace mis::install
