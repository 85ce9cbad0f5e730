// A server that goes away in the middle of a dump: the job is a failure and leaves no file
// that looks like a backup. A private server on its own port is started for this (and killed),
// never the shared test server.
#include "shared/backup/DumpJob.h"
#include "support/Installation.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using mis::backup::DumpJob;
using mis::backup::DumpJobFailure;
using mis::backup::DumpJobSpec;
using mis::backup::JobKind;
using mis::test::Installation;

namespace {

constexpr unsigned kPort = 4617;

class PrivateServer {
  public:
    bool start() {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIS_DB_PORT", QString::number(kPort));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString(std::getenv("MIS_SOURCE_DIR")) + "/scripts/db.sh",
                {"start", "--dist", std::getenv("MIS_DIST_DIR"), "--datadir",
                 QString::fromStdString(m_data.path())});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            m_log = p.readAll().toStdString();
            return false;
        }
        m_pid = std::atoi(Installation::readAll(m_data.file("mysqld.pid")).c_str());
        return m_pid > 0;
    }
    void kill() {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
    }
    ~PrivateServer() {
        kill();
        // Wait until it is gone before its data folder is removed.
        for (int i = 0; i < 200 && m_pid > 0 && ::kill(m_pid, 0) == 0; ++i)
            QThread::msleep(25);
    }
    const std::string& log() const { return m_log; }

  private:
    mis::test::TempDir m_data;
    int m_pid = 0;
    std::string m_log;
};

TEST(ServerStops, InTheMiddleOfADumpIsAFailureAndLeavesNoBackup) {
    if (!std::getenv("MIS_SOURCE_DIR") || !std::getenv("MIS_DIST_DIR"))
        GTEST_SKIP() << "needs MIS_SOURCE_DIR and MIS_DIST_DIR";
    PrivateServer server;
    ASSERT_TRUE(server.start()) << server.log();

    mis::db::ConnectionParams params = mis::test::testDatabaseParams();
    params.port = kPort;
    mis::db::Connection conn;
    conn.open(params);
    conn.queryText("CREATE TABLE big (id INT AUTO_INCREMENT PRIMARY KEY, t TEXT) DEFAULT CHARSET=gbk");
    conn.execute("INSERT INTO big (t) VALUES (?)", {std::string(2000, 'x')});
    for (int i = 0; i < 15; ++i) // 32768 rows, about 64 MB of dump
        conn.queryText("INSERT INTO big (t) SELECT t FROM big");
    conn.close();

    Installation inst;
    ASSERT_TRUE(inst.useRealClients());
    mis::test::TempDir data;
    const std::string file = data.file("night.sql");
    DumpJobSpec spec = DumpJobSpec::forInstallation(JobKind::Backup, inst.folder(), "127.0.0.1", file);
    spec.port = kPort;
    DumpJob job(spec);
    qint64 sizeAtKill = -1;
    job.setIdleHandler(
        [&] {
            const qint64 size = QFileInfo(QString::fromStdString(file + DumpJob::kPartSuffix)).size();
            if (sizeAtKill < 0 && size > 0) {
                sizeAtKill = size;
                server.kill();
            }
        },
        5);
    const auto r = job.run();
    ASSERT_GT(sizeAtKill, 0) << "the dump never started";
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, DumpJobFailure::ClientFailed) << r.errorText;
    EXPECT_NE(r.errorText.find("Lost connection"), std::string::npos) << r.errorText;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file + DumpJob::kPartSuffix)));
}

} // namespace
