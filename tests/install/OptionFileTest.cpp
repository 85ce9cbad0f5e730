// The option-file rewrite: the walk over the lines, the folders as the server reads them back,
// and the file on disk byte for byte.
#include "install/OptionFile.h"
#include "shared/Error.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <map>

using mis::install::rewriteOptionFile;
using mis::install::rewriteOptionFileAt;

namespace {

const std::string kDir = "/srv/禾岫 系统/";
const std::string kBase = "basedir=\"/srv/禾岫 系统/Data/\"";
const std::string kData = "datadir=\"/srv/禾岫 系统/Data/MISData\"";

struct WalkCase {
    const char* name;
    std::string in;
    std::string out;
};

class OptionFileWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(OptionFileWalk, RewritesAsSpecified) {
    EXPECT_EQ(rewriteOptionFile(GetParam().in, kDir), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionFileWalk,
    ::testing::Values(
        WalkCase{"both_lines_rest_kept_line_breaks_become_crlf",
                 "[mysqld]\nbasedir=C:/old/\r\nport=4600\rdatadir=C:/old/MISData\nskip-name-resolve",
                 "[mysqld]\r\n" + kBase + "\r\nport=4600\r\n" + kData + "\r\nskip-name-resolve\r\n"},
        WalkCase{"no_datadir_every_basedir_replaced", "basedir=a\r\nx=1\r\n  basedir = b\r\nbasedir=c\r\n",
                 kBase + "\r\nx=1\r\n  basedir = b\r\n" + kBase + "\r\n"},
        WalkCase{"datadir_first_stops_the_walk", "datadir=x\r\nbasedir=y\r\ndatadir=z\r\n",
                 kData + "\r\nbasedir=y\r\ndatadir=z\r\n"},
        WalkCase{"several_basedir_before_datadir", "basedir=1\r\nbasedir=2\r\ndatadir=3\r\nbasedir=4\r\n",
                 kBase + "\r\n" + kBase + "\r\n" + kData + "\r\nbasedir=4\r\n"},
        WalkCase{"comment_matched_other_case_and_blank_not", "#basedir=/x\r\nBASEDIR=/y\r\ndatadir =/z\r\n",
                 kBase + "\r\nBASEDIR=/y\r\ndatadir =/z\r\n"},
        WalkCase{"substring_anywhere_in_the_line", "innodb_data_home_datadir=/q\r\nbasedir=/r\r\n",
                 kData + "\r\nbasedir=/r\r\n"},
        WalkCase{"one_line_holding_both_keys_becomes_basedir", "basedir=/a datadir=/b\r\ndatadir=/c\r\n",
                 kBase + "\r\n" + kData + "\r\n"},
        WalkCase{"empty_stays_empty", "", ""}, WalkCase{"empty_lines_kept", "\r\n\n\r", "\r\n\r\n\r\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The server's option reader takes a backslash as an escape (\n, \t, \r, \b, \s) on every
// system, so a Windows folder such as D:\new\ or C:\tools\ must not reach it with back-slashes.
// Debian's my_print_defaults is that reader: whatever it prints is what the server would use.
// Where it is missing (under wine) the lines themselves are checked.
struct FolderCase {
    const char* name;
    std::string folder; // as the installer finds it
};

class OptionFileFolder : public ::testing::TestWithParam<FolderCase> {};

std::map<std::string, std::string> readByServer(const QString& reader, const std::string& path) {
    QProcess p;
    p.start(reader, {"--defaults-file=" + QString::fromStdString(path), "mysqld"});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::map<std::string, std::string> options;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith("--") && eq > 0)
            options[line.mid(2, eq - 2).toStdString()] = line.mid(eq + 1).toStdString();
    }
    return options;
}

TEST_P(OptionFileFolder, ServerReadsTheFolderBackUnchanged) {
    // The folder the server must use: the same one, with forward slashes on Windows.
    const std::string meant =
        QDir::fromNativeSeparators(QString::fromStdString(GetParam().folder)).toStdString();
    const std::string text =
        rewriteOptionFile("[mysqld]\r\nbasedir=x\r\ndatadir=y\r\nport=4600\r\n", GetParam().folder);
    const QString reader = QStandardPaths::findExecutable("my_print_defaults");
    if (reader.isEmpty()) {
        ASSERT_EQ(meant.find_first_of("\\\""), std::string::npos)
            << "needs an escape: only the reader can tell";
        EXPECT_EQ(text, "[mysqld]\r\nbasedir=\"" + meant + "Data/\"\r\ndatadir=\"" + meant +
                            "Data/MISData\"\r\nport=4600\r\n");
        return;
    }
    mis::test::TempDir dir;
    const std::string path = dir.file("my.ini");
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
    f.close();
    const auto options = readByServer(reader, path);
    EXPECT_EQ(options.at("basedir"), meant + "Data/");
    EXPECT_EQ(options.at("datadir"), meant + "Data/MISData");
    EXPECT_EQ(options.at("port"), "4600");
}

INSTANTIATE_TEST_SUITE_P(Folders, OptionFileFolder,
                         ::testing::Values(FolderCase{"new", "D:\\new\\MIS\\"},
                                           FolderCase{"tools", "C:\\tools\\MIS\\"},
                                           FolderCase{"server", "E:\\server\\"},
                                           FolderCase{"backup_blank_chinese", "F:\\backup\\禾岫 管理系统\\"},
                                           FolderCase{"root_and_rest", "C:\\root\\bin\\a b\\secret\\"},
                                           FolderCase{"forward_slashes_already", "D:/Program Files/禾岫/"},
                                           FolderCase{"posix", "/srv/禾岫 系统/"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

#ifndef _WIN32
// A POSIX file name may hold a backslash or a double quote: escaped, it reads back whole.
TEST(OptionFileFolderPosix, BackslashAndQuoteInAFileNameReadBackWhole) {
    const QString reader = QStandardPaths::findExecutable("my_print_defaults");
    if (reader.isEmpty())
        GTEST_SKIP() << "my_print_defaults is not installed";
    mis::test::TempDir dir;
    const std::string folder = "/srv/odd\\new \"quoted\" #x/";
    const std::string text = rewriteOptionFile("[mysqld]\nbasedir=\ndatadir=\n", folder);
    QFile f(QString::fromStdString(dir.file("my.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
    f.close();
    const auto options = readByServer(reader, dir.file("my.ini"));
    EXPECT_EQ(options.at("basedir"), folder + "Data/");
    EXPECT_EQ(options.at("datadir"), folder + "Data/MISData");
}
#endif

class OptionFileOnDisk : public ::testing::Test {
  protected:
    QString path() const { return QString::fromStdString(m_dir.file("my.ini")); }
    void write(const QByteArray& b) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    QByteArray read() {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    mis::test::TempDir m_dir;
};

TEST_F(OptionFileOnDisk, WritesTheExactBytesAndKeepsTheFileMode) {
    write("[mysqld]\r\nbasedir=\"C:\\old\\Data/\"\r\ndatadir=\"C:\\old\\Data/MISData\"\r\nport=4600\r\n");
    // Owner read-write, group read, others nothing (on Windows: not read-only).
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                  QFile::WriteUser | QFile::ReadGroup));
    const QFile::Permissions before = QFile::permissions(path());
    rewriteOptionFileAt(path().toStdString(), kDir);
    EXPECT_EQ(read().toStdString(), "[mysqld]\r\n" + kBase + "\r\n" + kData + "\r\nport=4600\r\n");
    EXPECT_EQ(QFile::permissions(path()), before);
}

TEST_F(OptionFileOnDisk, EmptyFileIsWrittenBackEmpty) {
    write("");
    EXPECT_NO_THROW(rewriteOptionFileAt(path().toStdString(), kDir));
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_EQ(read(), QByteArray());
}

TEST_F(OptionFileOnDisk, MissingFileRaises) {
    EXPECT_THROW(rewriteOptionFileAt(path().toStdString(), kDir), mis::Error);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(OptionFileOnDisk, ReadOnlyFileRaisesAndStaysUnchanged) {
    const QByteArray before = "basedir=/keep\r\n";
    write(before);
    ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup |
                                                  QFile::ReadOther));
    EXPECT_THROW(rewriteOptionFileAt(path().toStdString(), kDir), mis::Error);
    EXPECT_EQ(read(), before);
}

} // namespace
