#pragma once
#include "install/InstallBackend.h"
#include "install/InstallSequence.h"
#include "platform/Launcher.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QTimer;

namespace mis::install {

// The installer's only window: borderless, a line of text and a sweeping progress bar. The
// install sequence runs when it is first shown; it ends with one message box and closes.
class TMainFrm : public QWidget {
    Q_OBJECT
  public:
    using BackendFactory = std::function<std::unique_ptr<InstallBackend>(platform::IdleCallback idle)>;

    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    static QString applicationTitle();

    // The backend the sequence uses (default: this system's, for the program's own folder).
    void setBackendFactory(BackendFactory factory) { m_makeBackend = std::move(factory); }

    void BitBtn1Click(); // the install sequence
    void Timer1Timer();

    const InstallOutcome& outcome() const { return m_outcome; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QTimer* Timer1;
    BackendFactory m_makeBackend;
    InstallOutcome m_outcome;
    bool m_shown = false;
};

} // namespace mis::install
