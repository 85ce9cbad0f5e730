// The durable file on both systems: a rewrite keeps what the old file had (its mode on POSIX,
// its access list and attributes on Windows) unless the owner-only protection is asked for, and
// the append file (the SMS service's receive spool) never writes through a link.
#include "platform/DurableFile.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

#ifdef _WIN32
#include "Win32Security.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace mis::platform;

namespace {

#ifdef _WIN32
// A protection no new file gets by default: a protected list (the user in full, the local
// users reading) and the hidden attribute.
void setUnusualProtection(const std::string& path) {
    EXPECT_EQ(mis::test::win32::setAccessList(
                  path, "D:P(A;;FA;;;" + mis::test::win32::currentUserSid() + ")(A;;FR;;;BU)",
                  PROTECTED_DACL_SECURITY_INFORMATION),
              DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(::SetFileAttributesW(mis::platform::win32::wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
}

// The file's access list (SDDL) and whether it is hidden.
std::string protection(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(mis::platform::win32::wide(path).c_str());
    return mis::test::win32::securityOf(path, DACL_SECURITY_INFORMATION) +
           ((attributes & FILE_ATTRIBUTE_HIDDEN) ? " hidden" : "");
}

// A symbolic link; false when this system cannot make one (no right to, or wine).
bool makeLink(const std::string& link, const std::string& target) {
    const std::wstring name = mis::platform::win32::wide(link);
    if (!::CreateSymbolicLinkW(name.c_str(), mis::platform::win32::wide(target).c_str(),
                               0x2 /* SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE */))
        return false;
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
#else
void setUnusualProtection(const std::string& path) {
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
}

std::string protection(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return "(unreadable)";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return mode;
}

bool makeLink(const std::string& link, const std::string& target) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}
#endif

void rewrite(const std::string& path, FileAccess access, const std::string& bytes) {
    auto file = DurableFile::create(path, access);
    file->write(bytes.data(), bytes.size());
    file->commit();
}

TEST(DurableFile, RewriteKeepsTheOldFilesProtectionUnlessOwnerOnlyIsAsked) {
    mis::test::TempDir dir;
    const std::string path = dir.file("MIS 设置.ini");
    mis::test::writeFile(path, "old");
    setUnusualProtection(path);
    const std::string unusual = protection(path);
    ASSERT_NE(unusual, "(unreadable)");

    rewrite(path, FileAccess::AsBefore, "new");
    EXPECT_EQ(mis::test::readFile(path), "new");
    EXPECT_EQ(protection(path), unusual);
    rewrite(path, FileAccess::AsBefore, "newer");
    EXPECT_EQ(protection(path), unusual) << "a second rewrite";

    rewrite(path, FileAccess::OwnerOnly, "secret");
    EXPECT_EQ(mis::test::readFile(path), "secret");
    EXPECT_NE(protection(path), unusual);
}

// A link placed under the spool's name, to a file of another's choosing: opening for appending
// fails and that file stays as it was.
TEST(DurableAppendFile, NeverWritesThroughALink) {
    mis::test::TempDir dir;
    const std::string victim = dir.file("victim.txt");
    mis::test::writeFile(victim, "untouched");
    const std::string spool = dir.file("RecvSMS.spool");
    if (!makeLink(spool, victim))
        GTEST_SKIP() << "this system makes no symbolic link here (wine makes none; Windows needs the right "
                        "or developer mode)";
    EXPECT_THROW(DurableAppendFile::open(spool), std::runtime_error);
    EXPECT_EQ(mis::test::readFile(victim), "untouched");

    ASSERT_TRUE(QFile::remove(QString::fromStdString(spool)));
    auto file = DurableAppendFile::open(spool);
    file->append("R\t1\n");
    EXPECT_EQ(mis::test::readFile(spool), "R\t1\n");
}

} // namespace
