#pragma once
#include "install/InstallBackend.h"
#include "install/InstallSequence.h"
#include "platform/Launcher.h"

#include "gui/SequenceWindow.h"

#include <functional>
#include <memory>

namespace mis::install {

// The installer's only window: borderless, a line of text and a sweeping progress bar. The
// install sequence runs when it is first shown; it ends with one message box and closes.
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
    BackendFactory m_makeBackend;
    InstallOutcome m_outcome;
};

} // namespace mis::install
