#pragma once
#include "install/InstallBackend.h"
#include "install/InstallSequence.h"
#include "platform/Launcher.h"

#include "gui/SequenceWindow.h"

#include <QElapsedTimer>
#include <functional>
#include <memory>

class QLabel;

namespace mis::install {

// The installer's only window: borderless, a line of text, a sweeping progress bar and, under
// the bar, the step in progress with the time it has been waiting. The install sequence runs
// when it is first shown; it ends with one message box and closes.
class TMainFrm : public gui::SequenceWindow {
    Q_OBJECT
  public:
    using BackendFactory = std::function<std::unique_ptr<InstallBackend>(platform::IdleCallback idle)>;

    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    static QString applicationTitle();

    // The backend the sequence uses (default: this system's, for the program's own folder).
    void setBackendFactory(BackendFactory factory) { m_makeBackend = std::move(factory); }

    void BitBtn1Click(); // the install sequence

    const InstallOutcome& outcome() const { return m_outcome; }

  protected:
    void runSequence() override { BitBtn1Click(); }

  private:
    void showStep(const InstallStep& step, int number);
    void showWaiting();

    QLabel* Label2; // the step in progress
    BackendFactory m_makeBackend;
    InstallOutcome m_outcome;
    QString m_step;
    QElapsedTimer m_stepClock;
    qint64 m_shownSeconds = 0;
};

} // namespace mis::install
