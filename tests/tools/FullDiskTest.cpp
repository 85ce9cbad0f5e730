// Programs that write a file, run with a file-size limit of 0 (every write fails with EFBIG,
// as on a full disk; SIGXFSZ ignored so the write returns the error): each reports the failure
// and the old file stays as it was, with no temporary file left beside it.
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out; // standard output and error
};

QString dist() {
    return QString::fromLocal8Bit(qgetenv("MIS_DIST_DIR"));
}

ProgramRun run(const QString& program, const QStringList& args, bool fullDisk) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList all;
    if (fullDisk)
        all << "-c"
            << "ulimit -f 0 && trap '' XFSZ && exec \"$0\" \"$@\"";
    else
        all << "-c"
            << "exec \"$0\" \"$@\"";
    all << program << args;
    p.start("/bin/sh", all);
    ProgramRun r;
    EXPECT_TRUE(p.waitForFinished(60000));
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

struct Case {
    const char* name;
    QString program;     // relative to the test's folder
    QStringList args;    // %1 stands for the test's folder
    QString target;      // the file written, relative to the test's folder
    const char* failure; // part of the failure report
    const char* success; // part of the report of a run without the limit
};

class FullDisk : public ::testing::Test {
  protected:
    QString folder() const { return QString::fromStdString(m_dir.path()); }
    std::string path(const QString& rel) const { return (folder() + rel).toStdString(); }
    QStringList filled(QStringList args) const {
        for (QString& a : args)
            a = a.arg(folder());
        return args;
    }
    mis::test::TempDir m_dir;
};

TEST_F(FullDisk, WriterReportsTheFailureAndKeepsTheOldFile) {
    ASSERT_TRUE(QDir().mkpath(folder() + "data"));
    ASSERT_TRUE(QFile::copy(dist() + "/Install", folder() + "Install"));
    ASSERT_TRUE(QFile::copy(dist() + "/Data/my.ini", folder() + "data/my.ini"));
    const std::string oldMyIni = mis::test::readFile(path("data/my.ini"));
    ASSERT_FALSE(oldMyIni.empty());
    mis::test::writeFile(path("MIS.ini"), "[Server]\r\nServerIP=x2R9mSIeAaz0\r\n");
    mis::test::writeFile(path("plain.txt"), std::string(5000, 'p'));
    mis::test::writeFile(path("cipher.bin"), "an older cipher file");

    const Case cases[] = {
        {"install_option_file",
         "Install",
         {"/silent"},
         "data/my.ini",
         "失败的步骤：改写数据库配置文件",
         "失败的步骤：注册短信服务"},
        {"settings_file",
         dist() + "/miscrypt",
         {"server-address", "--dir", "%1", "--set", "10.0.0.7"},
         "MIS.ini",
         "Unable to write to",
         ""},
        {"encrypt_file",
         dist() + "/miscrypt",
         {"encrypt-file", "--index", "5", "--passphrase", "p", "%1plain.txt", "%1cipher.bin"},
         "cipher.bin",
         "Unable to write the out file",
         "File encrypted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = c.program.startsWith('/') ? c.program : folder() + c.program;
        const std::string before = mis::test::readFile(path(c.target));
        const QString targetFolder = QFileInfo(folder() + c.target).absolutePath();
        const QStringList entries = QDir(targetFolder).entryList(QDir::Files);

        const ProgramRun full = run(program, filled(c.args), true);
        EXPECT_NE(full.exitCode, 0) << full.out.toStdString();
        EXPECT_TRUE(full.out.contains(QString::fromUtf8(c.failure))) << full.out.toStdString();
        EXPECT_FALSE(full.out.contains(QStringLiteral("已经安装成功"))) << full.out.toStdString();
        EXPECT_EQ(mis::test::readFile(path(c.target)), before);
        EXPECT_EQ(QDir(targetFolder).entryList(QDir::Files), entries) << "a file left behind";

        // The same run with room on the disk writes the file: the limit is what failed.
        const ProgramRun room = run(program, filled(c.args), false);
        EXPECT_TRUE(room.out.contains(QString::fromUtf8(c.success))) << room.out.toStdString();
        EXPECT_NE(mis::test::readFile(path(c.target)), before);
    }
}

} // namespace
