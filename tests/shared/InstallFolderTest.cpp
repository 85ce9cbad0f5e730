// Windows-style names inside the installation folder: backslashes, letter case resolved against
// what is there, what is not there kept as written; programs under the file names this system
// gives them (MIS_PROGRAM_SUFFIX: ".exe" on Windows, none on POSIX).
#include "shared/InstallFolder.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

const std::string kExe = MIS_PROGRAM_SUFFIX;

// The same file, however the system spells a path to it (Windows ignores letter case).
void expectSameFile(const std::string& got, const std::string& expected, const char* name) {
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(got, expected, ec)) << name << ": " << got << " vs " << expected;
}

} // namespace

TEST(InstallPath, ResolvesWindowsNamesAgainstTheFolder) {
    mis::test::TempDir dir;
    std::filesystem::create_directories(dir.file("Data/Bin"));
    mis::test::writeFile(dir.file("Data/my.ini"), "");
    mis::test::writeFile(dir.file("Data/Bin/mysqld" + kExe), "");
    mis::test::writeFile(dir.file("TorvanixSMS" + kExe), "");
    mis::test::writeFile(dir.file("DBRestore" + kExe), "");
    struct Case {
        const char* name;
        std::string expected;
    } existing[] = {
        {"data\\my.ini", dir.file("Data/my.ini")},
        {"Data\\Bin\\mysqld.exe", dir.file("Data/Bin/mysqld" + kExe)},
        {"DATA\\BIN\\MYSQLD.EXE", dir.file("Data/Bin/mysqld" + kExe)},
        {"torvanixsms.exe", dir.file("TorvanixSMS" + kExe)},
        {"DBRestore.exe", dir.file("DBRestore" + kExe)},
        {"\\data\\\\my.ini", dir.file("Data/my.ini")}, // empty components do not count
    };
    for (const auto& c : existing)
        expectSameFile(mis::installPath(dir.path(), c.name), c.expected, c.name);
    // Missing parts are kept as written, below the existing folder however it is spelled.
    const std::string missing = mis::installPath(dir.path(), "data\\new\\file.txt");
    const std::string tail = "/new/file.txt";
    ASSERT_GT(missing.size(), tail.size());
    EXPECT_EQ(missing.substr(missing.size() - tail.size()), tail);
    expectSameFile(missing.substr(0, missing.size() - tail.size()), dir.file("Data"), "data\\new");
    EXPECT_EQ(mis::installPath(dir.path(), "Missing\\x"), dir.file("Missing/x"));
    EXPECT_EQ(mis::installPath(dir.path(), "Missing\\x.exe"), dir.file("Missing/x" + kExe));
    // The folder may be given without its final separator.
    const std::string bare = dir.path().substr(0, dir.path().size() - 1);
    expectSameFile(mis::installPath(bare, "data\\my.ini"), dir.file("Data/my.ini"), "bare folder");
}

TEST(InstallPath, ExactNameWinsOverAnotherCase) {
    mis::test::TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    std::filesystem::create_directories(dir.file("Data"));
    EXPECT_EQ(mis::installPath(dir.path(), "Data\\x"), dir.file("Data/x"));
    EXPECT_EQ(mis::installPath(dir.path(), "data\\x"), dir.file("data/x"));
}

// Texts for the user spell a path the system's way; only the separators change.
TEST(DisplayPath, UsesTheSystemsSeparators) {
    const bool windows = !kExe.empty();
    EXPECT_EQ(mis::displayPath("C:/Apps/MIS 安装/Data/Bin/mysqld.exe"),
              windows ? "C:\\Apps\\MIS 安装\\Data\\Bin\\mysqld.exe" : "C:/Apps/MIS 安装/Data/Bin/mysqld.exe");
    EXPECT_EQ(mis::displayPath("D:\\Apps\\MIS\\data/my.ini"),
              windows ? "D:\\Apps\\MIS\\data\\my.ini" : "D:\\Apps\\MIS\\data/my.ini");
    EXPECT_EQ(mis::displayPath(""), "");
}
