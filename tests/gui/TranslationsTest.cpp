// Qt's stock texts in Chinese under a system locale that is not Chinese (the test runs under an
// English one): the buttons of the prompt's message boxes and of its file dialogs.
#include "gui/ChineseTranslations.h"
#include "gui/Prompt.h"
#include "support/GuiApp.h"
#include "support/ModalDialog.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

using mis::test::whileShown;

// The visible text of a button, without its keyboard mnemonic.
QString plain(const QAbstractButton* b) {
    return QString(b->text()).remove(QLatin1Char('&'));
}

TEST(ChineseTranslations, StockButtonsAndFileDialogsReadChinese) {
    mis::test::guiApp();
    ASSERT_NE(QLocale::system().language(), QLocale::Chinese)
        << "the test needs a system locale that is not Chinese";
    ASSERT_TRUE(mis::gui::installChineseTranslations());
    mis::gui::QtPrompt prompt;

    QStringList buttons;
    whileShown<QMessageBox>([&] { prompt.information(QStringLiteral("标题"), QStringLiteral("正文")); },
                            [&](QMessageBox& box) {
                                for (const QAbstractButton* b : box.buttons())
                                    buttons << plain(b);
                            });
    EXPECT_EQ(buttons.join('|').toStdString(), "确定");

    buttons.clear();
    whileShown<QMessageBox>([&] { prompt.question(QStringLiteral("标题"), QStringLiteral("正文")); },
                            [&](QMessageBox& box) {
                                buttons << plain(box.button(QMessageBox::Yes))
                                        << plain(box.button(QMessageBox::No));
                            });
    EXPECT_EQ(buttons.join('|').toStdString(), "是(Y)|否(N)");

    // Where the system has a file dialog of its own (Windows), it speaks the system's language.
    buttons.clear();
    bool systemsOwn = false;
    whileShown<QFileDialog>(
        [&] { prompt.saveFileName(QStringLiteral("另存为"), QStringLiteral("备份 (*.sql)")); },
        [&](QFileDialog& dialog) {
            auto* box = dialog.findChild<QDialogButtonBox*>();
            systemsOwn = box == nullptr;
            if (box)
                for (const QAbstractButton* b : box->buttons())
                    buttons << plain(b);
        });
    EXPECT_TRUE(systemsOwn || buttons.contains(QStringLiteral("取消"))) << buttons.join(' ').toStdString();
}

} // namespace
