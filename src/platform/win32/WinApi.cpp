#include "platform/win32/WinApi.h"

#include "platform/Error.h"

#include <sddl.h>

namespace mis::platform::win32 {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

namespace {

// The system's OEM code page, in which a console program without a manifest writes. Not
// GetOEMCP(): this process's manifest makes that UTF-8.
UINT systemOemCodePage() {
    DWORD cp = 0;
    if (::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTCODEPAGE | LOCALE_RETURN_NUMBER,
                         reinterpret_cast<LPWSTR>(&cp), sizeof cp / sizeof(wchar_t)) &&
        cp != 0)
        return static_cast<UINT>(cp);
    return ::GetOEMCP();
}

} // namespace

std::string consoleOutputToUtf8(const std::string& text) {
    if (text.empty())
        return {};
    const UINT cp = systemOemCodePage();
    const int n = ::MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return text;
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return narrow(w);
}

std::wstring systemFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        throw Error(errorText("cannot find the system folder", ::GetLastError()));
    return std::wstring(buf, n);
}

std::string errorText(const std::string& what, DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message = n ? narrow(std::wstring_view(buffer, n)) : std::string();
    if (buffer)
        ::LocalFree(buffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = "system error";
    return what + ": " + message + " (error " + std::to_string(code) + ")";
}

std::wstring ownerOnlySddl() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        throw Error(errorText("cannot read the process token", ::GetLastError()));
    Handle t(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buf(size, '\0');
    if (!::GetTokenInformation(token, TokenUser, buf.data(), size, &size))
        throw Error(errorText("cannot read the process token", ::GetLastError()));
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buf.data());
    LPWSTR sid = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &sid))
        throw Error(errorText("cannot read the user's security identifier", ::GetLastError()));
    std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    return sddl;
}

} // namespace mis::platform::win32
