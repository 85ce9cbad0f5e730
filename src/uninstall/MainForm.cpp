#include "uninstall/MainForm.h"

#include "gui/Prompt.h"
#include "platform/SpecialFolders.h"
#include "platform/SystemInfo.h"
#include "shared/InstallFolder.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <thread>

namespace mis::uninstall {

UninstallSequence::Options standardOptions() {
    UninstallSequence::Options o;
    o.folder = installFolder();
    o.home = platform::homeFolder();
    o.programsFolder = platform::applicationMenuFolder();
    o.desktopFolder = platform::desktopFolder();
    return o;
}

QString TMainFrm::applicationTitle() {
    return QStringLiteral("禾岫管理信息系统卸载程序");
}

TMainFrm::TMainFrm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("TMainFrm");
    setWindowTitle(applicationTitle());
    setFixedSize(308, 107);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);

    Label1 = new QLabel(QStringLiteral("卸载程序正在删除文件，请稍候……"), this);
    Label1->setObjectName("Label1");
    QFont lf(QStringLiteral("宋体"));
    lf.setPixelSize(15);
    Label1->setFont(lf);
    Label1->setStyleSheet(QStringLiteral("color: blue;"));
    Label1->move(28, 24);
    Label1->adjustSize();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(28, 48, 241, 17);
    ProgressBar1->setRange(0, 20);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TMainFrm::Timer1Timer);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        QTimer::singleShot(0, this, &TMainFrm::BitBtn5Click);
    }
}

void TMainFrm::Timer1Timer() {
    ProgressBar1->setValue(ProgressBar1->value() + 1);
    if (ProgressBar1->value() == ProgressBar1->maximum())
        ProgressBar1->setValue(0);
}

void TMainFrm::BitBtn5Click() {
    Timer1->start();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QApplication::processEvents();
    }
    UninstallSequence::Options o = standardOptions();
    o.idle = [] { QApplication::processEvents(); };
    if (m_adjust)
        m_adjust(o);
    UninstallSequence sequence(std::move(o), gui::prompt(), applicationTitle());
    m_result = sequence.run();
    m_scriptPath = sequence.scriptPath();
    close();
}

} // namespace mis::uninstall
