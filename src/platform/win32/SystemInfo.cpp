#include "platform/SystemInfo.h"

#include "platform/Environment.h"
#include "platform/win32/WinApi.h"

#include <shellapi.h>
#include <shlobj.h>
#include <vector>

namespace mis::platform {

std::vector<std::string> commandLineArguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; words && i < count; ++i)
        out.push_back(win32::narrow(words[i]));
    ::LocalFree(words);
    return out;
}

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
    if (const auto profile = environment("USERPROFILE"); profile && !profile->empty())
        return *profile;
    std::string home;
    PWSTR path = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)))
        home = win32::narrow(path);
    ::CoTaskMemFree(path);
    return home;
}

bool canCreateWindows() {
    // A hidden top-level window of a system class, made and gone at once: it fails where any
    // window of the program would.
    HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (!window)
        return false;
    ::DestroyWindow(window);
    return true;
}

} // namespace mis::platform
