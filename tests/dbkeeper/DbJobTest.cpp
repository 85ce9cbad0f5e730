// The job core and the login check against the real server: a backup and restore round trip
// that keeps every table and the GBK text, dumps that fail, and the users table.
#include "dbkeeper/LoginCheck.h"
#include "shared/Gbk.h"
#include "shared/SuiteSettings.h"
#include "shared/backup/DumpJob.h"
#include "shared/cipher/StringCipher.h"
#include "shared/cipher/SuitePassphrases.h"
#include "support/Installation.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <map>

using mis::backup::DumpJob;
using mis::backup::DumpJobFailure;
using mis::backup::DumpJobResult;
using mis::backup::DumpJobSpec;
using mis::backup::JobKind;
using mis::dbkeeper::LoginCheck;
using mis::test::Installation;

namespace {

constexpr const char* kScratch = "dbkeeper_roundtrip";

// Texts with GBK trail bytes equal to the backslash (縗 = BF 5C, 乗 = 81 5C) and quotes.
const std::string kGbkSample = mis::utf8ToGbk("縗乗表\\'\"；数据库维护 ABC");

class RoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(m_db);
        auto& c = m_db.connection();
        c.queryText(std::string("DROP DATABASE IF EXISTS ") + kScratch);
        c.queryText(std::string("CREATE DATABASE ") + kScratch + " CHARACTER SET gbk COLLATE gbk_chinese_ci");
        m_params = mis::test::testDatabaseParams();
        m_params.database = kScratch;
        m_conn.open(m_params);
        ASSERT_TRUE(m_inst.useRealClients()) << "MIS_DIST_DIR names no built installation";
    }
    void TearDown() override {
        if (m_db.connection().isOpen())
            m_db.connection().queryText(std::string("DROP DATABASE IF EXISTS ") + kScratch);
    }

    DumpJobSpec spec(JobKind kind, const std::string& file) {
        DumpJobSpec s = DumpJobSpec::forInstallation(kind, m_inst.folder(), "127.0.0.1", file);
        s.port = m_params.port;
        s.database = kScratch;
        return s;
    }

    std::map<std::string, std::string> checksums() {
        std::map<std::string, std::string> out;
        auto tables = m_conn.queryText("SHOW FULL TABLES WHERE Table_type='BASE TABLE'");
        for (size_t i = 0; i < tables.rowCount(); ++i) {
            const std::string t = *tables.rows[i][0];
            out[t] = m_conn.queryText("CHECKSUM TABLE `" + t + "`").text(0, "Checksum");
        }
        return out;
    }

    void fill() {
        m_conn.queryText(
            "CREATE TABLE kunde (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(100), note TEXT, "
            "photo BLOB, created DATETIME) DEFAULT CHARSET=gbk");
        m_conn.queryText(
            "CREATE TABLE dingdan (id INT AUTO_INCREMENT PRIMARY KEY, kunde_id INT, amount DECIMAL(12,2), "
            "memo VARCHAR(200)) DEFAULT CHARSET=gbk");
        m_conn.queryText("CREATE TABLE audit (n INT) DEFAULT CHARSET=gbk");
        m_conn.queryText("CREATE TRIGGER dingdan_ai AFTER INSERT ON dingdan FOR EACH ROW INSERT INTO audit "
                         "VALUES (NEW.id)");
        m_conn.queryText("CREATE PROCEDURE kunde_count() SELECT COUNT(*) FROM kunde");
        std::string blob;
        for (int b = 0; b < 256; ++b)
            blob += static_cast<char>(b);
        for (int i = 0; i < 300; ++i) {
            m_conn.execute(
                "INSERT INTO kunde (name, note, photo, created) VALUES (?, ?, ?, '2026-12-13 08:00:00')",
                {kGbkSample + std::to_string(i), mis::utf8ToGbk("备注：第" + std::to_string(i) + "行"),
                 blob});
            m_conn.execute("INSERT INTO dingdan (kunde_id, amount, memo) VALUES (?, 12.5, ?)",
                           {static_cast<long long>(i + 1), mis::utf8ToGbk("订单") + kGbkSample});
        }
    }

    mis::test::TestDatabase m_db;
    mis::db::Connection m_conn;
    mis::db::ConnectionParams m_params;
    Installation m_inst;
};

TEST_F(RoundTrip, BackupChangeDropRestoreGivesBackEveryTableAndTheGbkText) {
    fill();
    const auto before = checksums();
    ASSERT_EQ(before.size(), 3u);
    const std::string file = m_inst.file("nightly 备份 & co's.sql");
    const DumpJobResult backup = DumpJob(spec(JobKind::Backup, file)).run();
    ASSERT_TRUE(backup.ok) << backup.errorText;
    EXPECT_TRUE(DumpJob::endsWithCompletionLine(file));
    EXPECT_EQ(Installation::readAll(file).find(mis::SuiteSettings::databasePassword()), std::string::npos);

    m_conn.execute("UPDATE kunde SET name=? WHERE id<=10", {std::string("changed")});
    m_conn.execute("DELETE FROM kunde WHERE id>250");
    m_conn.queryText("DROP TABLE dingdan");
    m_conn.queryText("DROP PROCEDURE kunde_count");
    EXPECT_NE(checksums(), before);

    const DumpJobResult restore = DumpJob(spec(JobKind::Restore, file)).run();
    ASSERT_TRUE(restore.ok) << restore.errorText;
    EXPECT_EQ(checksums(), before);
    EXPECT_EQ(m_conn.query("SELECT name FROM kunde WHERE id=1").text(0, "name"), kGbkSample + "0");
    EXPECT_EQ(m_conn.query("SELECT memo FROM dingdan WHERE id=300").text(0, "memo"),
              mis::utf8ToGbk("订单") + kGbkSample);
    EXPECT_EQ(m_conn.queryText("SHOW TRIGGERS").rowCount(), 1u);
    EXPECT_EQ(m_conn.queryText("SHOW PROCEDURE STATUS WHERE Db='" + std::string(kScratch) + "'").rowCount(),
              1u);
}

// Columns in other character sets than the connection's: every byte comes back, also those GBK
// cannot hold. The values go in as hex literals, so no conversion touches them on the way in.
TEST_F(RoundTrip, ColumnsOfEveryCharacterSetComeBackByteExact) {
    m_conn.queryText("CREATE TABLE mixed (id INT PRIMARY KEY, g VARCHAR(50) CHARACTER SET gbk, "
                     "u VARCHAR(50) CHARACTER SET utf8mb4, l VARCHAR(50) CHARACTER SET latin1, b BLOB) "
                     "DEFAULT CHARSET=gbk");
    const QByteArray utf8 = QStringLiteral("欧元€ 表情😀 한국어 Ünïcödé").toUtf8();
    const std::string gbk = mis::utf8ToGbk("縗乗表\\'\"；数据库");
    const QByteArray latin1 = QStringLiteral("Café à la crème ÿ").toLatin1();
    std::string blob;
    for (int b = 255; b >= 0; --b)
        blob += static_cast<char>(b);
    auto hex = [](const std::string& bytes) {
        return QByteArray::fromStdString(bytes).toHex().toStdString();
    };
    m_conn.queryText("INSERT INTO mixed VALUES (1, _gbk X'" + hex(gbk) + "', _utf8mb4 X'" +
                     utf8.toHex().toStdString() + "', _latin1 X'" + latin1.toHex().toStdString() + "', X'" +
                     hex(blob) + "')");
    const std::string select = "SELECT HEX(g) g, HEX(u) u, HEX(l) l, HEX(b) b FROM mixed";
    auto row = [&] {
        auto r = m_conn.queryText(select);
        return r.text(0, "g") + "|" + r.text(0, "u") + "|" + r.text(0, "l") + "|" + r.text(0, "b");
    };
    const std::string stored = row();
    ASSERT_NE(stored.find(utf8.toHex().toUpper().toStdString()), std::string::npos)
        << "the value went in converted";
    const std::string sum = m_conn.queryText("CHECKSUM TABLE mixed").text(0, "Checksum");

    const std::string file = m_inst.file("mixed.sql");
    const DumpJobResult backup = DumpJob(spec(JobKind::Backup, file)).run();
    ASSERT_TRUE(backup.ok) << backup.errorText;
    m_conn.queryText("UPDATE mixed SET g='x', u='x', l='x', b='x'");
    const DumpJobResult restore = DumpJob(spec(JobKind::Restore, file)).run();
    ASSERT_TRUE(restore.ok) << restore.errorText;
    EXPECT_EQ(m_conn.queryText("CHECKSUM TABLE mixed").text(0, "Checksum"), sum);
    EXPECT_EQ(row(), stored);
}

// A dump made by an earlier version, in gbk, still restores.
TEST_F(RoundTrip, EarlierGbkDumpStillRestores) {
    fill();
    const auto before = checksums();
    const DumpJobSpec s = spec(JobKind::Backup, m_inst.file("unused.sql"));
    const std::string optionFile = m_inst.file("client.cnf");
    Installation::writeAll(optionFile, DumpJob::optionFileText(s.password));
    const std::string file = m_inst.file("earlier.sql");
    QProcess dump;
    dump.setStandardOutputFile(QString::fromStdString(file));
    dump.start(QString::fromStdString(m_inst.file("DBBackup")),
               {QString::fromStdString("--defaults-extra-file=" + optionFile), "-h127.0.0.1",
                QString("-P%1").arg(s.port), QString::fromStdString("-u" + s.user), "--single-transaction",
                "--routines", "--triggers", "--hex-blob", "--default-character-set=gbk", kScratch});
    ASSERT_TRUE(dump.waitForFinished(60000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    ASSERT_EQ(DumpJob::dumpCharset(file), "gbk");

    m_conn.execute("UPDATE kunde SET name=? WHERE id<=10", {std::string("changed")});
    m_conn.queryText("DROP TABLE dingdan");
    const DumpJobResult restore = DumpJob(spec(JobKind::Restore, file)).run();
    ASSERT_TRUE(restore.ok) << restore.errorText;
    EXPECT_EQ(checksums(), before);
    EXPECT_EQ(m_conn.query("SELECT name FROM kunde WHERE id=1").text(0, "name"), kGbkSample + "0");
}

TEST_F(RoundTrip, RestoreStopsAtTheFirstError) {
    const std::string file = m_inst.file("broken.sql");
    Installation::writeAll(file, "CREATE TABLE first_one (a INT);\n"
                                 "INSERT INTO first_one VALUES (1;\n"
                                 "CREATE TABLE after_error (a INT);\n"
                                 "-- Dump completed on 2026-12-13  8:00:00\n");
    const DumpJobResult r = DumpJob(spec(JobKind::Restore, file)).run();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, DumpJobFailure::ClientFailed);
    EXPECT_NE(r.errorText.find("ERROR 1064"), std::string::npos) << r.errorText;
    EXPECT_EQ(m_conn.queryText("SHOW TABLES LIKE 'after_error'").rowCount(), 0u);
}

TEST_F(RoundTrip, FailingDumpsAreFailuresAndLeaveNoBackup) {
    fill();
    struct Case {
        const char* name;
        std::string password;
        unsigned port;
        const char* words;
    } cases[] = {
        {"wrong password", "not the password", m_params.port, "Access denied"},
        {"no server", mis::SuiteSettings::databasePassword(), 1, "Can't connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_inst.file(std::string(c.name) + ".sql");
        DumpJobSpec s = spec(JobKind::Backup, file);
        s.password = c.password;
        s.port = c.port;
        const DumpJobResult r = DumpJob(s).run();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, DumpJobFailure::ClientFailed);
        EXPECT_NE(r.exitStatus, 0);
        EXPECT_NE(r.errorText.find(c.words), std::string::npos) << r.errorText;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file + DumpJob::kPartSuffix)));
    }
}

// The login check on the real users table.
class Login : public ::testing::Test {
  protected:
    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(m_db);
        removeUsers();
        add("dbk_admin", enc("Adm'in #1"), "1");
        add("dbk_user", enc("123456"), "0");
        add("dbk_o'brien", enc("x"), "1");
        add("dbk_null", std::nullopt, "1");
        add("dbk_noflag", enc("p"), std::nullopt);
        add("dbk_broken", std::string("abc"), "1"); // not a multiple of 4: no cipher text
        add("dbk_dup", enc("first"), "1");
        add("dbk_dup", enc("second"), "0");
        add(mis::utf8ToGbk("dbk_管理员"), enc(mis::utf8ToGbk("密码")), "1");
    }
    void TearDown() override {
        if (m_db.connection().isOpen())
            removeUsers();
    }

    static std::string enc(const std::string& pw) {
        return mis::JiaMi(mis::kUserPasswordIndex, mis::SuiteSettings::userPasswordPassphrase(), pw);
    }
    void add(const std::string& code, std::optional<std::string> pass, std::optional<std::string> admin) {
        using P = mis::db::Param;
        m_db.connection().execute(
            "INSERT INTO users (usercode, username, UserPass, isAdmin) VALUES (?, 'test', ?, ?)",
            {code, pass ? P(*pass) : P(nullptr), admin ? P(std::stoll(*admin)) : P(nullptr)});
    }
    void removeUsers() { m_db.connection().execute("DELETE FROM users WHERE usercode LIKE 'dbk\\_%'"); }

    mis::test::TestDatabase m_db;
};

TEST_F(Login, OutcomesForTypedNamesAndPasswords) {
    using O = LoginCheck::Outcome;
    struct Case {
        std::string name, password;
        O outcome;
    } cases[] = {
        {"dbk_admin", "Adm'in #1", O::Administrator},
        {"  dbk_admin\t\r\n", "Adm'in #1", O::Administrator}, // blanks around the name are ignored
        {"dbk_admin", "Adm'in #1 ", O::WrongPassword},        // ... not around the password
        {"dbk_admin", "adm'in #1", O::WrongPassword},         // case counts
        {"dbk_user", "123456", O::NotAdministrator},
        {"dbk_noflag", "p", O::NotAdministrator}, // an empty isAdmin reads as 0
        {"dbk_o'brien", "x", O::Administrator},   // a quote in the name is just a character
        {"dbk_admin' OR '1'='1", "", O::NoSuchUser},
        {"x' UNION SELECT 1,2,3,4,5 -- ", "", O::NoSuchUser},
        {"dbk_null", "", O::Administrator},     // no stored password: the empty one
        {"dbk_dup", "first", O::Administrator}, // the first row counts
        {"dbk_dup", "second", O::WrongPassword},
        {mis::utf8ToGbk("dbk_管理员"), mis::utf8ToGbk("密码"), O::Administrator},
        {"", "", O::NoSuchUser},
        {"dbk_nobody", "x", O::NoSuchUser},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginCheck::check(m_db.connection(), c.name, c.password), c.outcome)
            << c.name << " / " << c.password;
}

TEST_F(Login, StoredPasswordThatIsNoCipherTextIsReportedAsSuch) {
    EXPECT_THROW(LoginCheck::check(m_db.connection(), "dbk_broken", "abc"),
                 mis::dbkeeper::StoredPasswordError);
}

} // namespace
