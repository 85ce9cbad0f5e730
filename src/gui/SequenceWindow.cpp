#include "gui/SequenceWindow.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <thread>

namespace mis::gui {

SequenceWindow::SequenceWindow(const Layout& layout, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("TMainFrm");
    setWindowTitle(layout.caption);
    setFixedSize(layout.clientSize);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    setFont(f);

    Label1 = new QLabel(layout.text, this);
    Label1->setObjectName("Label1");
    Label1->move(layout.textPos);
    Label1->adjustSize();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(layout.bar);
    ProgressBar1->setRange(0, 20);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &SequenceWindow::Timer1Timer);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void SequenceWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // After the show event has returned, so that the window is on screen when the work begins.
        QTimer::singleShot(0, this, &SequenceWindow::runSequence);
    }
}

void SequenceWindow::Timer1Timer() {
    ProgressBar1->setValue(ProgressBar1->value() + 1);
    if (ProgressBar1->value() == ProgressBar1->maximum())
        ProgressBar1->setValue(0);
}

void SequenceWindow::beginSequence() {
    Timer1->start();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QApplication::processEvents();
    }
}

} // namespace mis::gui
