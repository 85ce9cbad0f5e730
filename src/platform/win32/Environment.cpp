#include "platform/Environment.h"

#include "platform/win32/WinApi.h"

#include <cstdlib>
#include <vector>

namespace mis::platform {

// The wide-character environment, so that values outside the ANSI code page come through.
std::optional<std::string> environment(const std::string& name) {
    const std::wstring wname = win32::wide(name);
    std::vector<wchar_t> buf(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string(); // set, but empty
        }
        if (n < buf.size())
            return win32::narrow(std::wstring_view(buf.data(), n));
        buf.resize(n);
    }
}

// Programs started with CreateProcess inherit the process's environment block; the C
// runtime keeps a copy of its own, which goes too.
void unsetEnvironment(const std::string& name) {
    const std::wstring wname = win32::wide(name);
    ::SetEnvironmentVariableW(wname.c_str(), nullptr);
    ::_wputenv_s(wname.c_str(), L"");
}

} // namespace mis::platform
