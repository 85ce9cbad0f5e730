#include "platform/SystemInfo.h"

#include "platform/win32/WinApi.h"

#include <shlobj.h>
#include <vector>

namespace mis::platform {

std::string executablePath() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return {};
        if (n < buf.size())
            return win32::narrow(std::wstring_view(buf.data(), n));
        buf.resize(buf.size() * 2); // truncated: try a larger buffer
    }
}

std::string homeFolder() {
    std::string home;
    if (environmentValue("USERPROFILE", home) && !home.empty())
        return home;
    PWSTR path = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)))
        home = win32::narrow(path);
    ::CoTaskMemFree(path);
    return home;
}

// The wide-character environment, so that values outside the ANSI code page come through.
bool environmentValue(const char* name, std::string& value) {
    const std::wstring wname = win32::wide(name);
    std::vector<wchar_t> buf(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return false;
            value.clear(); // set, but empty
            return true;
        }
        if (n < buf.size()) {
            value = win32::narrow(std::wstring_view(buf.data(), n));
            return true;
        }
        buf.resize(n);
    }
}

} // namespace mis::platform
