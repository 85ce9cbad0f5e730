// A copy of the built installation folder under a path with a blank and Chinese characters:
// after the rewrite, the database server of the folder starts from its data/my.ini alone, uses
// the folders the rewrite named and answers (on a spare port, beside the test server on 4600).
#include "install/OptionFile.h"
#include "platform/Launcher.h"
#include "shared/InstallFolder.h"
#include "shared/db/Connection.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A port nobody listens on now (other engineers' servers use the 46xx ports).
unsigned sparePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 4611;
    return probe.serverPort();
}

std::string errorLog(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().right(4000).toStdString() : std::string();
}

TEST(InstallServerStart, ServerStartsFromTheRewrittenOptionFile) {
    if (mis::platform::findProgram("mariadb-install-db").empty())
        GTEST_SKIP() << "no MariaDB server package on this machine";
    mis::test::TempDir temp;
    const QString folder = QString::fromStdString(temp.path()) + QStringLiteral("禾岫 安装目录/");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(QProcess::execute("cp", {"-a", QString::fromLocal8Bit(qgetenv("MIS_DIST_DIR")) + "/.", folder}),
              0);
    // A fresh data folder: whatever the build folder held stays out of it.
    QDir(folder + "Data/MISData").removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder + "Data/MISData"));

    const std::string dir = folder.toStdString();
    const std::string ini = mis::installPath(dir, "data\\my.ini");
    mis::install::rewriteOptionFileAt(ini, dir);

    // The system tables are made with the rewritten options, in a folder without blanks (the
    // initialisation script does not quote its paths), and then moved where datadir points.
    const QString initIni = QString::fromStdString(temp.path()) + "init.ini";
    const QString initData = QString::fromStdString(temp.path()) + "initdata";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ini), initIni));
    QStringList initArgs{"--defaults-file=" + initIni, "--datadir=" + initData, "--basedir=/usr",
                         "--auth-root-authentication-method=normal", "--skip-test-db"};
    if (getuid() == 0)
        initArgs << "--user=root";
    QProcess init;
    init.setProcessChannelMode(QProcess::MergedChannels);
    init.start("mariadb-install-db", initArgs);
    ASSERT_TRUE(init.waitForFinished(120000));
    ASSERT_EQ(init.exitCode(), 0) << init.readAll().toStdString();
    ASSERT_TRUE(QDir(folder + "Data/MISData").removeRecursively());
    ASSERT_TRUE(QDir().rename(initData, folder + "Data/MISData"));

    const unsigned kPort = sparePort();
    const QString socket = QString::fromStdString(temp.path()) + "s.sock";
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QString::fromStdString(mis::installPath(dir, "Data\\Bin\\mysqld.exe")),
                 {"--port=" + QString::number(kPort), "--socket=" + socket, "--bind-address=127.0.0.1"});
    ASSERT_TRUE(server.waitForStarted());

    mis::db::ConnectionParams params = mis::db::ConnectionParams::forServer("127.0.0.1");
    params.port = kPort;
    params.password.clear();
    params.database = "mysql";
    params.connectTimeoutSeconds = 2;
    mis::db::Connection conn;
    bool answered = false;
    std::string lastError;
    for (int i = 0; i < 120 && !answered && server.state() == QProcess::Running; ++i) {
        try {
            conn.open(params);
            answered = true;
        } catch (const mis::db::DbError& e) {
            lastError = e.what();
            QThread::msleep(500);
        }
    }
    if (answered) {
        const auto rs =
            conn.query("SELECT @@datadir, @@basedir, @@character_set_server, @@lower_case_table_names");
        ASSERT_EQ(rs.rowCount(), 1u);
        EXPECT_EQ(rs.rows[0][0].value_or(""), dir + "Data/MISData/");
        EXPECT_EQ(rs.rows[0][1].value_or(""), dir + "Data/");
        EXPECT_EQ(rs.rows[0][2].value_or(""), "gbk");
        EXPECT_EQ(rs.rows[0][3].value_or(""), "1");
        conn.close();
    }
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(60000));
    ASSERT_TRUE(answered) << lastError << "\n"
                          << server.readAll().toStdString() << errorLog(folder + "Data/MISData/mysqld.err");
}

} // namespace
