#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace mis::gui {

// The installer's and the uninstaller's window: borderless and centred, a line of text and a
// progress bar that sweeps while the sequence lets events through. The sequence runs once,
// right after the window is first on screen.
class SequenceWindow : public QWidget {
    Q_OBJECT
  public:
    struct Layout {
        QString caption;
        QSize clientSize;
        QString text;
        QPoint textPos;
        QRect bar;
    };

    SequenceWindow(const Layout& layout, QWidget* parent);

    // One tick of the bar: on to the next step, back to 0 on reaching the maximum.
    void Timer1Timer();

  protected:
    void showEvent(QShowEvent* event) override;
    // The sequence; called once, after the first show event has returned.
    virtual void runSequence() = 0;
    // What the sequence does first: start the bar and let the window paint.
    void beginSequence();

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QTimer* Timer1;

  private:
    bool m_shown = false;
};

} // namespace mis::gui
