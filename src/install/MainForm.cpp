#include "install/MainForm.h"

#include "gui/Prompt.h"
#include "shared/InstallFolder.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <thread>

namespace mis::install {

QString TMainFrm::applicationTitle() {
    return QStringLiteral("禾岫管理信息系统安装程序");
}

TMainFrm::TMainFrm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("TMainFrm");
    setWindowTitle(applicationTitle());
    setFixedSize(314, 70);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);

    Label1 = new QLabel(QStringLiteral("安装程序正在设置运行环境，请稍候……"), this);
    Label1->setObjectName("Label1");
    Label1->move(28, 16);
    Label1->adjustSize();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(28, 36, 245, 17);
    ProgressBar1->setRange(0, 20);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TMainFrm::Timer1Timer);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_makeBackend = [](platform::IdleCallback idle) {
        return createInstallBackend(installFolder(), std::move(idle));
    };
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // After the show event has returned, so that the window is on screen when the work begins.
        QTimer::singleShot(0, this, &TMainFrm::BitBtn1Click);
    }
}

void TMainFrm::Timer1Timer() {
    ProgressBar1->setValue(ProgressBar1->value() + 1);
    if (ProgressBar1->value() == ProgressBar1->maximum())
        ProgressBar1->setValue(0);
}

void TMainFrm::BitBtn1Click() {
    Timer1->start();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QApplication::processEvents();
    }
    // Every wait of the sequence keeps the window painted and the bar moving.
    auto backend = m_makeBackend([] { QApplication::processEvents(); });
    m_outcome = runInstallSequence(installFolder(), *backend);
    gui::prompt().information(applicationTitle(), QString::fromStdString(m_outcome.message()));
    close();
}

} // namespace mis::install
