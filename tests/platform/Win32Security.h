#pragma once
// What the Windows tests of the platform layer read and set on files: security identifiers as
// text, a file's owner and access list as SDDL, an access list given as SDDL.
#include "platform/win32/WinApi.h"

#include <aclapi.h>
#include <sddl.h>
#include <string>

namespace mis::test::win32 {

// "S-1-5-21-..." for a SID.
inline std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    ::ConvertSidToStringSidW(sid, &text);
    std::string out = mis::platform::win32::narrow(text ? text : L"");
    ::LocalFree(text);
    return out;
}

// The SID of the account this process runs as.
inline std::string currentUserSid() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buf(size, '\0');
    ::GetTokenInformation(token, TokenUser, buf.data(), size, &size);
    ::CloseHandle(token);
    return sidText(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
}

// The parts what of a file's or folder's security as SDDL; "(unreadable)" when they cannot be
// read.
inline std::string securityOf(const std::string& path,
                              SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION |
                                                          DACL_SECURITY_INFORMATION) {
    const std::wstring wpath = mis::platform::win32::wide(path);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(wpath.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr,
                                &sd) != ERROR_SUCCESS)
        return "(unreadable)";
    LPWSTR text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text, nullptr);
    std::string out = mis::platform::win32::narrow(text ? text : L"");
    ::LocalFree(text);
    ::LocalFree(sd);
    return out;
}

// Sets the access list of path from the DACL of an SDDL text ("D:P(A;;FA;;;WD)"); flags add
// PROTECTED_DACL_SECURITY_INFORMATION and the like. The system's error code, or ERROR_SUCCESS.
inline DWORD setAccessList(const std::string& path, const std::string& sddl, SECURITY_INFORMATION flags = 0) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(mis::platform::win32::wide(sddl).c_str(),
                                                                SDDL_REVISION_1, &sd, nullptr))
        return ::GetLastError();
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    std::wstring wpath = mis::platform::win32::wide(path);
    const DWORD result = ::SetNamedSecurityInfoW(
        wpath.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | flags, nullptr, nullptr, dacl, nullptr);
    ::LocalFree(sd);
    return result;
}

} // namespace mis::test::win32
