#pragma once
#include "gui/Prompt.h"

#include <string>

namespace mis::uninstall {

// The prompt of a run without windows: messages go to standard error (UTF-8, one line each);
// the save dialog answers with the file given on the command line (or is cancelled); every
// question gets its default answer, No.
class SilentPrompt : public gui::Prompt {
  public:
    explicit SilentPrompt(std::string backupFile) : m_backupFile(std::move(backupFile)) {}

    void information(const QString& caption, const QString& text) override;
    bool question(const QString& caption, const QString& text) override;
    QString openFileName(const QString& title, const QString& filter) override;
    QString saveFileName(const QString& title, const QString& filter) override;

  private:
    std::string m_backupFile;
};

} // namespace mis::uninstall
