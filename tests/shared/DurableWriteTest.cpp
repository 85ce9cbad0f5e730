// The one routine every written file goes through: what it does to the old file, its
// permissions and links, and what it leaves when it does not finish. Failed writes on a full
// disk are shown through the programs in tests/tools/FullDiskTest.cpp.
#include "shared/DurableWrite.h"
#include "shared/Error.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using mis::platform::DurableFile;
using mis::platform::Existing;
using mis::platform::FileAccess;
using Perm = QFileDevice::Permission;

namespace {

constexpr QFileDevice::Permissions kOwnerRw =
    Perm::ReadOwner | Perm::WriteOwner | Perm::ReadUser | Perm::WriteUser;
constexpr QFileDevice::Permissions kShared = kOwnerRw | Perm::ReadGroup | Perm::ReadOther;

class DurableWrite : public ::testing::Test {
  protected:
    std::string file(const char* name) const { return m_dir.file(name); }
    QString q(const char* name) const { return QString::fromStdString(file(name)); }
    QStringList entries() const {
        return QDir(QString::fromStdString(m_dir.path())).entryList(QDir::Files | QDir::System);
    }
    mis::test::TempDir m_dir;
};

TEST_F(DurableWrite, ReplacesTheContentWithThePermissionsAsked) {
    struct Case {
        const char* name;
        QFileDevice::Permissions before;
        FileAccess access;
        QFileDevice::Permissions after;
    };
    for (const Case& c :
         {Case{"kept.ini", kOwnerRw | Perm::ReadGroup, FileAccess::AsBefore, kOwnerRw | Perm::ReadGroup},
          Case{"shared.ini", kShared, FileAccess::AsBefore, kShared},
          Case{"backup.sql", kShared, FileAccess::OwnerOnly, kOwnerRw}}) {
        mis::test::writeFile(file(c.name), "old text that is longer than the new one");
        ASSERT_TRUE(QFile::setPermissions(q(c.name), c.before));
        mis::writeFileDurably(file(c.name), "new", c.access);
        EXPECT_EQ(mis::test::readFile(file(c.name)), "new") << c.name;
        EXPECT_EQ(QFile::permissions(q(c.name)), c.after) << c.name;
    }
    // A new file gets what any new file in that folder gets.
    mis::writeFileDurably(file("fresh.ini"), "x");
    QFile plain(q("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    EXPECT_EQ(QFile::permissions(q("fresh.ini")), plain.permissions());
    plain.remove();
    mis::writeFileDurably(file("secret.bat"), "x", FileAccess::OwnerOnly);
    EXPECT_EQ(QFile::permissions(q("secret.bat")), kOwnerRw);
    EXPECT_EQ(entries(), (QStringList{"backup.sql", "fresh.ini", "kept.ini", "secret.bat", "shared.ini"}));
}

TEST_F(DurableWrite, UnfinishedOrRefusedLeavesTheOldFileAndNoTrace) {
    mis::test::writeFile(file("MIS.ini"), "old");
    {
        auto f = DurableFile::create(file("MIS.ini"), FileAccess::AsBefore);
        f->write("half of it", 10);
        // dropped without commit(), as when the writer stops at an error
    }
    EXPECT_EQ(mis::test::readFile(file("MIS.ini")), "old");

    auto keep = DurableFile::create(file("MIS.ini"), FileAccess::AsBefore, Existing::Keep);
    keep->write("new", 3);
    EXPECT_THROW(keep->commit(), std::runtime_error);
    EXPECT_TRUE(keep->alreadyExists());
    EXPECT_EQ(mis::test::readFile(file("MIS.ini")), "old");

    // A folder that does not exist: reported with the path, nothing created.
    try {
        mis::writeFileDurably(m_dir.path() + "no such folder/MIS.ini", "x");
        ADD_FAILURE() << "no error";
    } catch (const mis::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no such folder/MIS.ini"), std::string::npos) << e.what();
    }
    EXPECT_EQ(entries(), QStringList{"MIS.ini"});
}

TEST_F(DurableWrite, LinksAreFollowedOnlyForSharedFiles) {
    mis::test::writeFile(file("real.ini"), "old");
    ASSERT_TRUE(QFile::link(q("real.ini"), q("link.ini")));
    mis::writeFileDurably(file("link.ini"), "through the link");
    EXPECT_TRUE(QFileInfo(q("link.ini")).isSymLink());
    EXPECT_EQ(mis::test::readFile(file("real.ini")), "through the link");

    // An owner-only file is never written through a link someone may have placed there.
    mis::test::writeFile(file("victim"), "not ours");
    ASSERT_TRUE(QFile::link(q("victim"), q("bak.bat")));
    mis::writeFileDurably(file("bak.bat"), "job", FileAccess::OwnerOnly);
    EXPECT_FALSE(QFileInfo(q("bak.bat")).isSymLink());
    EXPECT_EQ(mis::test::readFile(file("bak.bat")), "job");
    EXPECT_EQ(mis::test::readFile(file("victim")), "not ours");
}

TEST_F(DurableWrite, StreamingDeviceCommitsWhatWasWritten) {
    mis::test::writeFile(file("out.bin"), "old");
    {
        mis::DurableFileDevice out(file("out.bin"), FileAccess::AsBefore);
        EXPECT_EQ(out.write("abc", 3), 3);
        // not committed
    }
    EXPECT_EQ(mis::test::readFile(file("out.bin")), "old");
    mis::DurableFileDevice out(file("out.bin"), FileAccess::AsBefore);
    const std::string big(1 << 20, 'z');
    EXPECT_EQ(out.write(big.data(), qint64(big.size())), qint64(big.size()));
    out.commit();
    EXPECT_EQ(mis::test::readFile(file("out.bin")), big);
    EXPECT_EQ(entries(), QStringList{"out.bin"});
}

} // namespace
