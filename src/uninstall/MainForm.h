#pragma once
#include "uninstall/UninstallSequence.h"

#include "gui/SequenceWindow.h"

#include <functional>

namespace mis::uninstall {

// The uninstaller's only window: borderless, a blue line of text and a sweeping progress bar.
// The uninstall sequence runs when it is first shown; at its end the window closes and, when
// the removal script was started, the application is asked to end.
class TMainFrm : public gui::SequenceWindow {
    Q_OBJECT
  public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    static QString applicationTitle();

    // Lets a test adjust the options the window builds from the program's surroundings.
    void setOptionsAdjuster(std::function<void(UninstallSequence::Options&)> adjust) {
        m_adjust = std::move(adjust);
    }

    void BitBtn5Click(); // the uninstall sequence

    UninstallSequence::Result result() const { return m_result; }
    const std::string& scriptPath() const { return m_scriptPath; }

  protected:
    void runSequence() override { BitBtn5Click(); }

  private:
    std::function<void(UninstallSequence::Options&)> m_adjust;
    UninstallSequence::Result m_result = UninstallSequence::Result::Kept;
    std::string m_scriptPath;
};

// The options of a run of the installed program: its own folder and the user's folders.
UninstallSequence::Options standardOptions();

} // namespace mis::uninstall
