#pragma once
// Helpers the Windows backend shares: the Windows headers with the settings every file wants,
// UTF-8 <-> UTF-16 for the wide-character API, and the system's message for an error code.
// The suite's std::string paths and texts are UTF-8 here, as on POSIX.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace mis::platform::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// What a system tool (netsh, net) printed, as UTF-8: they write in their console's code page,
// which is the OEM code page for the hidden console they are started with (936 on a Chinese
// system).
std::string consoleOutputToUtf8(const std::string& text);

// The system folder (C:\Windows\System32), without a trailing separator: where the system's
// own programs (cmd, net, netsh, sc) are taken from. Raises platform::Error.
std::wstring systemFolder();

// "<what>: <system message> (error <code>)".
std::string errorText(const std::string& what, DWORD code);

// The security descriptor (SDDL) of a file that only the current user may read and write: a
// protected DACL granting the token's user SID alone full access (not even the Administrators
// group that may own the file). The user's SID rather than "owner rights", which wine ignores.
// Raises platform::Error.
std::wstring ownerOnlySddl();

// Closes a kernel handle when it goes out of scope.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : m_h(o.m_h) { o.m_h = nullptr; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            m_h = o.m_h;
            o.m_h = nullptr;
        }
        return *this;
    }
    HANDLE get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }
    void reset(HANDLE h = nullptr) {
        if (m_h)
            ::CloseHandle(m_h);
        m_h = (h == INVALID_HANDLE_VALUE) ? nullptr : h;
    }

  private:
    HANDLE m_h = nullptr;
};

} // namespace mis::platform::win32
