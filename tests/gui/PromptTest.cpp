// The real message boxes: the system's messages break their lines with single carriage returns,
// and the box must show those lines as lines.
#include "gui/Prompt.h"
#include "support/GuiApp.h"
#include "support/ModalDialog.h"

#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {

using mis::test::whileShown;

// Height of the box's text for the given text, as the box lays it out.
int shownHeight(const std::function<void()>& show) {
    int height = 0;
    whileShown<QMessageBox>(show, [&](QMessageBox& box) {
        auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        height = label->sizeHint().height();
    });
    return height;
}

TEST(QtPrompt, CarriageReturnsBreakTheLinesOfBothBoxes) {
    mis::test::guiApp();
    mis::gui::QtPrompt prompt;
    const int one =
        shownHeight([&] { prompt.information(QStringLiteral("标题"), QStringLiteral("第一行")); });
    const int three = shownHeight(
        [&] { prompt.information(QStringLiteral("标题"), QStringLiteral("第一行\n第二行\n第三行")); });
    ASSERT_GT(three, one);
    EXPECT_EQ(shownHeight([&] {
                  prompt.information(QStringLiteral("标题"), QStringLiteral("第一行\r第二行\r第三行"));
              }),
              three);
    EXPECT_EQ(shownHeight([&] {
                  prompt.information(QStringLiteral("标题"), QStringLiteral("第一行\r\n第二行\r第三行"));
              }),
              three);
    EXPECT_EQ(shownHeight(
                  [&] { prompt.question(QStringLiteral("标题"), QStringLiteral("第一行\r第二行\r第三行")); }),
              three);
}

} // namespace
