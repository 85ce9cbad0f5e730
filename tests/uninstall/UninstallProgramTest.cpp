// The uninstaller as shipped, run without windows where it must refuse: a folder that is not an
// installation, and a silent run that does not say what becomes of the database.
#include "support/CoreApp.h"
#include "support/StandIns.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using mis::test::StandIns;

namespace {

QString dist() {
    return QString::fromLocal8Bit(qgetenv("MIS_DIST_DIR"));
}

struct ProgramRun {
    int exitCode = -1;
    QString err;
};

// Runs folder/UnInstall with HOME inside root, so that no real shortcut can be touched.
ProgramRun runUninstall(const QString& folder, const QString& root, const QStringList& args) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("HOME", root + "home");
    e.insert("XDG_DATA_HOME", root + "home/.local/share");
    p.setProcessEnvironment(e);
    p.start(folder + "UnInstall", args);
    ProgramRun r;
    EXPECT_TRUE(p.waitForFinished(60000));
    r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(UninstallProgram, CopiedAmongSomebodysFilesRemovesNothing) {
    mis::test::coreApp();
    mis::test::TempDir dir;
    const QString root = QString::fromStdString(dir.path());
    const QString folder = root + QStringLiteral("论文/");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("照片")));
    ASSERT_TRUE(QDir().mkpath(root + "home"));
    StandIns::write(folder + QStringLiteral("毕业论文.docx"), "years of work");
    StandIns::write(folder + QStringLiteral("照片/1.jpg"), "a photo");
    StandIns::copy(dist() + "/UnInstall", folder + "UnInstall");

    const ProgramRun r = runUninstall(folder, root, {"/silent", "/nobackup"});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("卸载程序不能删除这个文件夹，卸载已取消：")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("data/my.ini")) << r.err.toStdString();
    EXPECT_EQ(StandIns::read(folder + QStringLiteral("毕业论文.docx")), "years of work");
    EXPECT_EQ(StandIns::read(folder + QStringLiteral("照片/1.jpg")), "a photo");
    EXPECT_TRUE(QDir(root).entryList({"Uninstall*"}, QDir::Files).isEmpty());
}

// A silent run deletes the database: it must be told to back up first or to go without.
TEST(UninstallProgram, SilentRunNeedsBackupOrNoBackup) {
    mis::test::coreApp();
    StandIns env;
    env.pointOptionFileHere();
    const QString root = QString::fromStdString(env.root());
    ASSERT_TRUE(QDir().mkpath(root + "home"));
    StandIns::copy(dist() + "/UnInstall", env.qFolder() + "UnInstall");
    StandIns::write(env.qFolder() + "Data/MISData/table.ibd", "data");

    struct Case {
        QStringList args;
        const char* says;
    };
    for (const Case& c : {Case{{"/silent"}, "/nobackup"}, Case{{"--silent"}, "/backup=FILE"},
                          Case{{"/silent", "/nobackup", "/backup=" + root + "last.sql"}, "/nobackup"},
                          Case{{"/nobackup"}, "go with /silent"}}) {
        const ProgramRun r = runUninstall(env.qFolder(), root, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    EXPECT_TRUE(env.recorded().isEmpty()) << env.recorded().join('\n').toStdString();
    EXPECT_EQ(StandIns::read(env.qFolder() + "Data/MISData/table.ibd"), "data");
    EXPECT_TRUE(QDir(QDir::cleanPath(env.qFolder() + "..")).entryList({"Uninstall*"}, QDir::Files).isEmpty());
}

} // namespace
