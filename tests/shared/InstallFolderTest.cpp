// Windows-style names inside the installation folder: backslashes, a final ".exe" and letter
// case resolved against what is there; what is not there kept as written.
#include "shared/InstallFolder.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

TEST(InstallPath, ResolvesWindowsNamesAgainstTheFolder) {
    mis::test::TempDir dir;
    std::filesystem::create_directories(dir.file("Data/Bin"));
    mis::test::writeFile(dir.file("Data/my.ini"), "");
    mis::test::writeFile(dir.file("Data/Bin/mysqld"), "");
    mis::test::writeFile(dir.file("TorvanixSMS"), "");
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"data\\my.ini", dir.file("Data/my.ini")},
        {"Data\\Bin\\mysqld.exe", dir.file("Data/Bin/mysqld")},
        {"DATA\\BIN\\MYSQLD.EXE", dir.file("Data/Bin/mysqld")},
        {"torvanixsms.exe", dir.file("TorvanixSMS")},
        {"data\\new\\file.txt", dir.file("Data/new/file.txt")}, // missing parts as written
        {"Missing\\x", dir.file("Missing/x")},
        {"\\data\\\\my.ini", dir.file("Data/my.ini")}, // empty components do not count
    };
    for (const auto& c : cases)
        EXPECT_EQ(mis::installPath(dir.path(), c.name), c.expected) << c.name;
    // The folder may be given without its final separator.
    const std::string bare = dir.path().substr(0, dir.path().size() - 1);
    EXPECT_EQ(mis::installPath(bare, "data\\my.ini"), dir.file("Data/my.ini"));
}

TEST(InstallPath, ExactNameWinsOverAnotherCase) {
    mis::test::TempDir dir;
    std::filesystem::create_directories(dir.file("data"));
    std::filesystem::create_directories(dir.file("Data"));
    EXPECT_EQ(mis::installPath(dir.path(), "Data\\x"), dir.file("Data/x"));
    EXPECT_EQ(mis::installPath(dir.path(), "data\\x"), dir.file("data/x"));
}
