// An installation folder made changeable by administrators only, on both systems: every entry
// outside the kept ones ends up root's without write for others (POSIX) or under a protected list
// that lets only SYSTEM and the Administrators write (Windows); kept entries and whatever a link
// points to stay as they were.
#include "platform/AdminOnly.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <QDir>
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
using mis::test::win32::securityOf;
void giveEveryoneFullControl(const std::string& path);

// Why the outcome cannot be read here, or empty: wine takes a list given to an existing file
// and shows the one it derives from the file's mode instead.
std::string whyNotTestable(const std::string& probe) {
    mis::test::writeFile(probe, "x");
    giveEveryoneFullControl(probe);
    return securityOf(probe).find("(A;OICI;FA;;;WD)") == std::string::npos
               ? "this system keeps no access list set on a file (wine): " + securityOf(probe)
               : std::string();
}

// Whether anyone but SYSTEM and the Administrators may change the entry: an allowing entry with
// more than reading and running (0x1200a9), or the owner being someone else.
std::string changeableByOthers(const std::string& path) {
    const std::string sddl = securityOf(path);
    if (sddl.rfind("O:BA", 0) != 0 && sddl.rfind("O:SY", 0) != 0)
        return "owner: " + sddl;
    bool administratorsInFull = false;
    for (size_t at = sddl.find("(A;"); at != std::string::npos; at = sddl.find("(A;", at + 1)) {
        const std::string ace = sddl.substr(at + 1, sddl.find(')', at) - at - 1);
        std::vector<std::string> f;
        for (size_t b = 0, e; (e = ace.find(';', b)) != std::string::npos || b <= ace.size(); b = e + 1) {
            f.push_back(ace.substr(b, e == std::string::npos ? std::string::npos : e - b));
            if (e == std::string::npos)
                break;
        }
        if (f.size() < 6)
            return "unparsed: " + sddl;
        const std::string& rights = f[2];
        const std::string& sid = f[5];
        if (sid == "BA" && rights == "FA")
            administratorsInFull = true;
        if (sid == "SY" || sid == "BA")
            continue;
        const bool readOnly =
            rights == "FR" || rights == "FX" ||
            (rights.rfind("0x", 0) == 0 && (std::stoul(rights, nullptr, 16) & ~0x1200a9ul) == 0);
        if (!readOnly)
            return "entry (" + ace + ") in " + sddl;
    }
    return administratorsInFull ? std::string() : "no full control for the Administrators: " + sddl;
}

// Explicit entries as an unpacking user leaves them: everyone in full.
void giveEveryoneFullControl(const std::string& path) {
    mis::test::win32::setAccessList(path, "D:(A;OICI;FA;;;WD)");
}
#else
std::string whyNotTestable(const std::string&) {
    return ::geteuid() == 0 ? std::string()
                            : "needs root to give files to root and to take them from another account";
}

std::string changeableByOthers(const std::string& path) {
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    if (st.st_uid != 0 || st.st_gid != 0)
        return "owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)))
        return "mode " + std::to_string(st.st_mode & 07777);
    return {};
}

// As an unpacking user leaves it: another account's, writable by everyone.
void giveEveryoneFullControl(const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
}
#endif

TEST(AdminOnly, InstallationBecomesTheAdministratorsKeptEntriesStayTheService) {
    mis::test::TempDir dir;
    if (const std::string why = whyNotTestable(dir.file("probe")); !why.empty())
        GTEST_SKIP() << why;
    const std::string folder = dir.file("安装 a!b");
    const std::vector<std::string> entries = {folder,
                                              folder + "/TorvanixSMS.exe",
                                              folder + "/Qt6Core.dll",
                                              folder + "/Data",
                                              folder + "/Data/Bin",
                                              folder + "/Data/Bin/mysqld.exe",
                                              folder + "/Data/my.ini"};
    const std::string dataFolder = folder + "/Data/MISData";
    const std::string spool = folder + "/RecvSMS.spool";
    QDir().mkpath(QString::fromStdString(folder + "/Data/Bin"));
    QDir().mkpath(QString::fromStdString(dataFolder));
    for (const std::string& f :
         {entries[1], entries[2], entries[5], entries[6], spool, dataFolder + "/ibdata1"})
        mis::test::writeFile(f, "x");
    for (const std::string& e : entries)
        giveEveryoneFullControl(e);
    for (const std::string& e : {dataFolder, dataFolder + "/ibdata1", spool})
        giveEveryoneFullControl(e);
    ASSERT_NE(changeableByOthers(entries[1]), "");

    EXPECT_EQ(restrictToAdministrators(folder + "/", {dataFolder, spool}), "");
    for (const std::string& e : entries)
        EXPECT_EQ(changeableByOthers(e), "") << e;
    for (const std::string& e : {dataFolder, dataFolder + "/ibdata1", spool})
        EXPECT_NE(changeableByOthers(e), "") << e << " is the service's and stays as it was";
    EXPECT_EQ(mis::test::readFile(entries[1]), "x");
}

} // namespace
