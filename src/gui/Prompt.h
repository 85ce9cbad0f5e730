#pragma once
#include <QString>

class QWidget;

namespace mis::gui {

// Everything the window programs ask or tell the user goes through this seam, so that tests
// answer message boxes and file dialogs without a person (and without sleeping).
class Prompt {
  public:
    virtual ~Prompt() = default;
    // A plain message box: the caption, the text, one OK button, no icon.
    virtual void information(const QString& caption, const QString& text) = 0;
    // A Yes/No box without icon; true for Yes.
    virtual bool question(const QString& caption, const QString& text) = 0;
    // File dialogs; an empty result means the user cancelled. filter uses Qt's form ("Name (*.sql)").
    virtual QString openFileName(const QString& title, const QString& filter) = 0;
    virtual QString saveFileName(const QString& title, const QString& filter) = 0;
};

// The process's prompt: real dialogs unless a test installed another one.
Prompt& prompt();
// Installs p (not owned); nullptr restores the real dialogs.
void setPrompt(Prompt* p);

// Real modal dialogs, parented to the active window.
class QtPrompt : public Prompt {
  public:
    void information(const QString& caption, const QString& text) override;
    bool question(const QString& caption, const QString& text) override;
    QString openFileName(const QString& title, const QString& filter) override;
    QString saveFileName(const QString& title, const QString& filter) override;
};

} // namespace mis::gui
