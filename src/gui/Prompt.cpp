#include "gui/Prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace mis::gui {
namespace {
Prompt* g_prompt = nullptr;
} // namespace

Prompt& prompt() {
    static QtPrompt real;
    return g_prompt ? *g_prompt : real;
}

void setPrompt(Prompt* p) { g_prompt = p; }

void QtPrompt::information(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool QtPrompt::question(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtPrompt::openFileName(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, QString(), filter);
}

QString QtPrompt::saveFileName(const QString& title, const QString& filter) {
    // No overwrite question and no default suffix: the caller decides about the name.
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, QString(), filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

} // namespace mis::gui
