#include "gui/Prompt.h"

#include "gui/FileListProxy.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>

namespace mis::gui {
namespace {
Prompt* g_prompt = nullptr;
} // namespace

Prompt& prompt() {
    static QtPrompt real;
    return g_prompt ? *g_prompt : real;
}

void setPrompt(Prompt* p) {
    g_prompt = p;
}

namespace {

// The system's messages break their lines with single carriage returns, as the message boxes of
// Windows read them; Qt's labels break lines only at line feeds.
QString boxText(const QString& text) {
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

} // namespace

void QtPrompt::information(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, boxText(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool QtPrompt::question(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, boxText(text), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

namespace {

// Qt's own dialog (where the system has none of its own): sizes and dates as a Chinese user reads
// them, in a date column wide enough for them.
void readableFileList(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>();
    if (!view)
        return; // the system's own dialog
    dialog.setProxyModel(new FileListProxy(&dialog));
    const QString sample = QDateTime(QDate(2000, 12, 28), QTime(20, 58))
                               .toString(QString::fromLatin1(FileListProxy::kDateFormat));
    view->header()->resizeSection(FileListProxy::kDateColumn,
                                  QFontMetrics(view->font()).horizontalAdvance(sample) + 24);
}

QString runFileDialog(const QString& title, const QString& filter, bool save) {
    QFileDialog dialog(QApplication::activeWindow(), title, QString(), filter);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // No overwrite question and no default suffix: the caller decides about the name.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    readableFileList(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace

QString QtPrompt::openFileName(const QString& title, const QString& filter) {
    return runFileDialog(title, filter, false);
}

QString QtPrompt::saveFileName(const QString& title, const QString& filter) {
    return runFileDialog(title, filter, true);
}

} // namespace mis::gui
