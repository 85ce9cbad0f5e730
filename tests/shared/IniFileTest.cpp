// The settings file must behave like the Windows private-profile functions, since the
// management application reads and writes the same files.
#include "shared/IniFile.h"
#include "shared/Error.h"
#include "support/TempDir.h"

#include "IniReadCases.h"
#include "support/FileBytes.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using mis::IniFile;
using mis::test::ReadCase;

namespace {

using mis::test::readFile;
using mis::test::writeFile;

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsValueLikeThePrivateProfileFunctions) {
    mis::test::TempDir dir;
    const ReadCase& c = GetParam();
    writeFile(dir.file("MIS.ini"), c.content);
    EXPECT_EQ(IniFile(dir.file("MIS.ini")).readString(c.section, c.key, "<default>"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniRead, ::testing::ValuesIn(mis::test::iniReadCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(IniWrite, CreatesFileSectionAndKeyWithCrLf) {
    mis::test::TempDir dir;
    IniFile(dir.file("MIS.ini")).writeString("Server", "ServerIP", "abc");
    EXPECT_EQ(readFile(dir.file("MIS.ini")), "[Server]\r\nServerIP=abc\r\n");
}

TEST(IniWrite, ReplacesOnlyTheValueAndKeepsEverythingElse) {
    mis::test::TempDir dir;
    writeFile(dir.file("MIS.ini"), "; settings of the management application\n[Client]\nTheme=blue\n\n"
                                   "[SERVER]\nPort=1\nserverip=old\nName=x\n\n[Last]\nA=1\n");
    IniFile(dir.file("MIS.ini")).writeString("Server", "ServerIP", "new");
    EXPECT_EQ(readFile(dir.file("MIS.ini")),
              "; settings of the management application\r\n[Client]\r\nTheme=blue\r\n\r\n"
              "[SERVER]\r\nPort=1\r\nServerIP=new\r\nName=x\r\n\r\n[Last]\r\nA=1\r\n");
}

TEST(IniWrite, AddsMissingKeyAtTheEndOfItsSection) {
    mis::test::TempDir dir;
    writeFile(dir.file("MIS.ini"), "[Server]\r\nPort=1\r\n\r\n[Other]\r\nB=2\r\n");
    IniFile(dir.file("MIS.ini")).writeString("Server", "ServerIP", "v");
    EXPECT_EQ(readFile(dir.file("MIS.ini")), "[Server]\r\nPort=1\r\nServerIP=v\r\n\r\n[Other]\r\nB=2\r\n");
}

// Blank lines at the end are lines of the file like any other; a second write of the same value
// changes nothing.
TEST(IniWrite, KeepsBlankLinesAtTheEndAndWritesIdempotently) {
    const struct {
        std::string before, after;
    } cases[] = {
        {"[Server]\r\nServerIP=old\r\n\r\n\r\n", "[Server]\r\nServerIP=v\r\n\r\n\r\n"},
        {"[Server]\nPort=1\n\n", "[Server]\r\nPort=1\r\nServerIP=v\r\n\r\n"},
        {"[Other]\r\nB=2\r\n\r\n", "[Other]\r\nB=2\r\n\r\n[Server]\r\nServerIP=v\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        mis::test::TempDir dir;
        writeFile(dir.file("MIS.ini"), c.before);
        for (int write = 0; write < 2; ++write) {
            IniFile(dir.file("MIS.ini")).writeString("Server", "ServerIP", "v");
            EXPECT_EQ(readFile(dir.file("MIS.ini")), c.after) << "write " << write + 1;
        }
    }
}

TEST(IniWrite, AddsMissingSectionAfterTheRestAndKeepsByteOrderMark) {
    mis::test::TempDir dir;
    writeFile(dir.file("MIS.ini"), "\xEF\xBB\xBF[Other]\r\nB=2");
    IniFile(dir.file("MIS.ini")).writeString("Server", "ServerIP", "v");
    EXPECT_EQ(readFile(dir.file("MIS.ini")), "\xEF\xBB\xBF[Other]\r\nB=2\r\n\r\n[Server]\r\nServerIP=v\r\n");
}

TEST(IniWrite, FailureNamesThePathAndLeavesTheFileAlone) {
    mis::test::TempDir dir;
    // A folder where the file should be, and a file in a folder that does not exist.
    QDir().mkpath(QString::fromStdString(dir.file("MIS.ini")));
    for (const std::string& path : {dir.file("MIS.ini"), dir.file("missing/MIS.ini")}) {
        try {
            IniFile(path).writeString("Server", "ServerIP", "v");
            ADD_FAILURE() << "write to " << path << " succeeded";
        } catch (const mis::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("missing/MIS.ini"))));
}

} // namespace
