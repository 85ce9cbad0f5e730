// On Windows the management application reads the same files through the system's
// private-profile functions: the suite's reader must find what GetPrivateProfileStringA finds.
// The A functions read the file in the ANSI code page, so this test runs without the UTF-8
// manifest, in code page 936 (the GBK cases are skipped on a system with another one).
#include "IniReadCases.h"
#include "shared/IniFile.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

std::string systemRead(const std::string& path, const char* section, const char* key) {
    std::string buf(2048, '\0');
    const DWORD n = ::GetPrivateProfileStringA(section, key, "<default>", buf.data(),
                                               static_cast<DWORD>(buf.size()), path.c_str());
    buf.resize(n);
    return buf;
}

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

TEST(IniFileOnWindows, ReadsWhatTheSystemReads) {
    // Lines whose reading is least obvious, beyond the shared cases.
    std::vector<mis::test::ReadCase> cases = mis::test::iniReadCases();
    for (const char* content :
         {"[Server]\r\nServerIP=\"quoted\"\r\n", "[Server]\r\nServerIP=\"a\"b\r\n",
          "[Server]\r\nServerIP=\tx\t\r\n", "[ Server ]\r\nServerIP=x\r\n",
          "[Server]\r\nServerIP = x ; not a comment\r\n", "[Server]\r\n=x\r\nServerIP\r\n"})
        cases.push_back({"Extra", content, "Server", "ServerIP", ""});

    mis::test::TempDir dir;
    const std::string path = dir.file("MIS.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.content.substr(0, 60));
        if (::GetACP() != 936 && !(isAscii(c.content) && isAscii(c.section) && isAscii(c.key)))
            continue; // GBK bytes mean GBK only in code page 936
        mis::test::writeFile(path, c.content);
        const std::string system = systemRead(path, c.section, c.key);
        EXPECT_EQ(mis::IniFile(path).readString(c.section, c.key, "<default>"), system);
        if (std::string(c.name) != "Extra") {
            EXPECT_EQ(system, c.expected) << "the shared expectation differs from the system's reading";
        }
    }
}

} // namespace
