// MIS.ini as every reader and hostpick see it: the address stored with the string cipher.
#include "shared/MisIni.h"
#include "shared/IniFile.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using Status = mis::StoredServerAddress::Status;

namespace {

std::string storedValue(const mis::test::TempDir& dir) {
    return mis::IniFile(dir.file("MIS.ini")).readString("Server", "ServerIP", "<none>");
}

TEST(MisIni, MissingFileSectionKeyOrValueReadAsMissing) {
    mis::test::TempDir dir;
    EXPECT_EQ(mis::readServerAddress(dir.path()).status, Status::Missing);
    mis::IniFile(dir.file("MIS.ini")).writeString("Other", "ServerIP", "AAAA");
    EXPECT_EQ(mis::readServerAddress(dir.path()).status, Status::Missing);
    mis::IniFile(dir.file("MIS.ini")).writeString("Server", "ServerIP", "");
    EXPECT_EQ(mis::readServerAddress(dir.path()).status, Status::Missing);
}

TEST(MisIni, ValueTheDecoderRejectsIsDamaged) {
    mis::test::TempDir dir;
    mis::IniFile(dir.file("MIS.ini")).writeString("Server", "ServerIP", std::string(15, 'A'));
    mis::StoredServerAddress read = mis::readServerAddress(dir.path());
    EXPECT_EQ(read.status, Status::Damaged);
    EXPECT_EQ(read.address, "");
}

TEST(MisIni, SavedAddressesReadBackExactlyWithTheExpectedLengths) {
    struct Case {
        std::string address;
        size_t storedLength;
    };
    for (const Case& c : {Case{"127.0.0.1", 12}, Case{"192.168.0.1", 16}, Case{" db.example.local  ", 28},
                          Case{"\xD6\xD0\xD0\xC4", 8}}) {
        mis::test::TempDir dir;
        mis::writeServerAddress(dir.path(), c.address);
        std::string stored = storedValue(dir);
        EXPECT_EQ(stored.size(), c.storedLength) << c.address;
        mis::StoredServerAddress read = mis::readServerAddress(dir.path());
        EXPECT_EQ(read.status, Status::Ok);
        EXPECT_EQ(read.address, c.address);
    }
    mis::test::TempDir dir;
    mis::writeServerAddress(dir.path(), "192.168.0.1");
    EXPECT_EQ(storedValue(dir).back(), '=');
}

TEST(MisIni, SaveKeepsTheRestOfTheFile) {
    mis::test::TempDir dir;
    {
        QFile f(QString::fromStdString(dir.file("MIS.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[App]\r\nSkin=1\r\n[Server]\r\nServerIP=old=\r\nTimeout=30\r\n");
    }
    mis::writeServerAddress(dir.path(), "10.0.0.5");
    EXPECT_EQ(mis::IniFile(dir.file("MIS.ini")).readString("App", "Skin", ""), "1");
    EXPECT_EQ(mis::IniFile(dir.file("MIS.ini")).readString("Server", "Timeout", ""), "30");
    EXPECT_EQ(mis::readServerAddress(dir.path()).address, "10.0.0.5");
}

} // namespace
