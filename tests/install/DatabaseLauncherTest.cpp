// The database server's launcher of the installation folder (Data/Bin/mysqld): its service
// registration as the install and uninstall sequences use it.
#include "support/StandIns.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using mis::test::StandIns;

namespace {

// The database launcher registers under any letter case of the name, escapes what systemd
// would interpret in its path, and refuses names that would leave the unit folder.
TEST(DatabaseLauncher, RegistersAndRemovesItsUnit) {
    StandIns env;
    mis::test::TempDir odd;
    const QString folder = QString::fromStdString(odd.path()) + QStringLiteral("价格 $HOME 100%/");
    QDir().mkpath(folder + "Data/Bin");
    StandIns::copy(env.qFolder() + "Data/Bin/mysqld", folder + "Data/Bin/mysqld");
    const QString launcher = folder + "Data/Bin/mysqld";

    EXPECT_EQ(QProcess::execute(launcher, {"/INSTALL", "Torvanix"}), 0);
    const QString unit = QString::fromUtf8(StandIns::read(env.unitFolder() + "torvanix.service"));
    EXPECT_TRUE(unit.contains("ExecStart=\"" + QString(folder).replace("$", "$$").replace("%", "%%") +
                              "Data/Bin/mysqld\""))
        << unit.toStdString();
    EXPECT_EQ(env.recorded(),
              (QStringList{"systemctl daemon-reload", "systemctl --quiet enable torvanix.service"}));

    EXPECT_NE(QProcess::execute(launcher, {"/install", "../../etc/x"}), 0);
    EXPECT_FALSE(QFile::exists(env.unitFolder() + "../../etc/x.service"));

    EXPECT_EQ(QProcess::execute(launcher, {"-remove", "TORVANIX"}), 0);
    EXPECT_FALSE(QFile::exists(env.unitFolder() + "torvanix.service"));
    EXPECT_NE(QProcess::execute(launcher, {"-remove", "torvanix"}), 0); // already gone
}

// systemctl planted in the current folder, reached through an empty or relative PATH entry,
// never runs: the launcher takes the system's from the absolute entries.
TEST(DatabaseLauncher, TakesNoProgramFromTheCurrentFolder) {
    StandIns env;
    mis::test::TempDir here;
    const QString marker = QString::fromStdString(here.file("planted-ran"));
    const QString planted = QString::fromStdString(here.file("systemctl"));
    StandIns::write(planted, ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8());
    QFile::setPermissions(planted, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(here.path()));
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("PATH", ":.:" + e.value("PATH"));
    p.setProcessEnvironment(e);
    p.start(env.qFolder() + "Data/Bin/mysqld", {"/install", "Torvanix"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(env.recorded(),
              (QStringList{"systemctl daemon-reload", "systemctl --quiet enable torvanix.service"}));
}

} // namespace
