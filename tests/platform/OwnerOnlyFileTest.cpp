// The file that hands a password to a client: its content whole, readable and writable by its
// owner alone (mode 0600 on POSIX; on Windows an access list with the user's own entry only),
// and never under the name of an earlier one.
#include "platform/ProcessRunner.h"
#include "support/FileBytes.h"

#include <QFile>
#include <gtest/gtest.h>

#ifdef _WIN32
#include "Win32Security.h"
#else
#include <sys/stat.h>
#endif

using namespace mis::platform;

namespace {

#ifdef _WIN32
// Who besides the owner may reach the file, or how the owner's entry is wrong; empty when the
// owner alone may. wine, which keeps file security as Unix modes, also lists the system
// account, which can read every file on Windows anyway.
std::string beyondTheOwner(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(win32::wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS ||
        !dacl)
        return "no access list";
    const std::string user = mis::test::win32::currentUserSid();
    std::string others;
    int userEntries = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            others += " (an entry that is not an allowing one)";
            continue;
        }
        const std::string sid =
            mis::test::win32::sidText(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
        if (sid == user)
            ++userEntries;
        else if (sid != "S-1-5-18")
            others += " " + sid;
    }
    ::LocalFree(sd);
    if (userEntries != 1)
        others += " (" + std::to_string(userEntries) + " entries for the user)";
    return others;
}
#else
std::string beyondTheOwner(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return "(unreadable)";
    char mode[32];
    std::snprintf(mode, sizeof mode, "mode %04o", unsigned(st.st_mode & 07777));
    return (st.st_mode & 07777) == 0600 ? std::string() : std::string(mode);
}
#endif

TEST(OwnerOnlyTempFile, HoldsTheContentForItsOwnerOnly) {
    const std::string content = "[client]\r\npassword=\"p#ss\"\r\n";
    const std::string path = writeOwnerOnlyTempFile("mis-test-", content);
    EXPECT_EQ(mis::test::readFile(path), content);
    EXPECT_EQ(beyondTheOwner(path), "");
    const std::string second = writeOwnerOnlyTempFile("mis-test-", "x");
    EXPECT_NE(second, path);
    QFile::remove(QString::fromStdString(path));
    QFile::remove(QString::fromStdString(second));
}

} // namespace
