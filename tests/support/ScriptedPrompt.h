#pragma once
#include "gui/Prompt.h"

#include <QString>
#include <QStringList>
#include <deque>

namespace mis::test {

// A prompt that records what the program showed and answers from queues set up by the test.
// Unanswered questions get No; unanswered file dialogs are cancelled.
class ScriptedPrompt : public gui::Prompt {
  public:
    struct Shown {
        QString kind; // "information", "question", "open", "save"
        QString caption;
        QString text;
    };

    ScriptedPrompt() { gui::setPrompt(this); }
    ~ScriptedPrompt() override { gui::setPrompt(nullptr); }

    std::deque<bool> answers;
    std::deque<QString> fileNames;
    std::vector<Shown> shown;

    void information(const QString& caption, const QString& text) override {
        shown.push_back({"information", caption, text});
    }
    bool question(const QString& caption, const QString& text) override {
        shown.push_back({"question", caption, text});
        if (answers.empty())
            return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    QString openFileName(const QString& title, const QString& filter) override {
        return file("open", title, filter);
    }
    QString saveFileName(const QString& title, const QString& filter) override {
        return file("save", title, filter);
    }

    // Texts of the information boxes, in order.
    QStringList messages() const {
        QStringList out;
        for (const auto& s : shown)
            if (s.kind == "information")
                out << s.text;
        return out;
    }

  private:
    QString file(const QString& kind, const QString& title, const QString& filter) {
        shown.push_back({kind, title, filter});
        if (fileNames.empty())
            return {};
        QString f = fileNames.front();
        fileNames.pop_front();
        return f;
    }
};

} // namespace mis::test
