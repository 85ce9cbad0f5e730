// The running job's line on the maintenance tool's main form: the start in the form a Chinese
// user reads, whatever the system's locale (the test runs under an English one).
#include "dbkeeper/JobMessages.h"
#include "dbkeeper/ProgramState.h"
#include "dbkeeper/TMainFrm.h"
#include "support/GuiApp.h"

#include <QLabel>
#include <QLocale>
#include <gtest/gtest.h>

using namespace mis::dbkeeper;

namespace {

TEST(ElapsedTime, StartIsWrittenYearFirstWhateverTheLocale) {
    mis::test::guiApp();
    ASSERT_NE(QLocale::system().language(), QLocale::Chinese)
        << "the test needs a system locale that is not Chinese";
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));

    const QDateTime start(QDate(2026, 12, 13), QTime(10, 45, 33));
    const QDateTime early(QDate(2026, 3, 5), QTime(9, 4, 7));
    struct Case {
        QDateTime start;
        QDateTime now;
        QString line;
    } cases[] = {
        {start, start.addMSecs(1900), QStringLiteral("开始时间：2026-12-13 10:45:33  已耗用时长：1秒。")},
        {early, early.addSecs(3725), QStringLiteral("开始时间：2026-03-05 09:04:07  已耗用时长：3725秒。")},
        // A clock set back while the job runs.
        {start, start.addMSecs(-2500), QStringLiteral("开始时间：2026-12-13 10:45:33  已耗用时长：2秒。")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobMessages::elapsedTime(c.start, c.now).toStdString(), c.line.toStdString());

    // The form's tick writes that line.
    TMainFrm main;
    StartTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    main.Timer1Timer();
    const QString label = main.findChild<QLabel*>("Label1")->text();
    EXPECT_TRUE(label.startsWith(QStringLiteral("开始时间：2026-01-02 03:04:05  已耗用时长：")))
        << label.toStdString();
}

} // namespace
