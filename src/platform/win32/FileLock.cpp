#include "platform/FileLock.h"

#include "platform/win32/WinApi.h"

#include <restartmanager.h>

namespace mis::platform {
namespace {

class Win32FileLock : public FileLock {
  public:
    explicit Win32FileLock(win32::Handle h) : m_h(std::move(h)) {}

  private:
    win32::Handle m_h; // share mode none: the lock is the open handle
};

// The restart manager knows which processes have a file open (Windows Vista and later).
FileLock::Holder holderOf(const std::string& path) {
    FileLock::Holder h;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (::RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return h;
    const std::wstring file = win32::wide(path);
    LPCWSTR files[] = {file.c_str()};
    UINT needed = 0, count = 1;
    RM_PROCESS_INFO info[1] = {};
    DWORD reasons = 0;
    if (::RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        const DWORD rc = ::RmGetList(session, &needed, &count, info, &reasons);
        if ((rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) && count >= 1) {
            h.pid = info[0].Process.dwProcessId;
            h.program = win32::narrow(info[0].strAppName);
        }
    }
    ::RmEndSession(session);
    return h;
}

} // namespace

std::unique_ptr<FileLock> FileLock::take(const std::string& path) {
    win32::Handle h(::CreateFileW(win32::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
            throw Held(path, holderOf(path));
        throw Error(win32::errorText(path, err));
    }
    // The holder's id, for a reader where the restart manager is missing; nobody else can open
    // the file while it is held, so it is only read after a holder died.
    const std::string pid = std::to_string(::GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    ::SetEndOfFile(h.get());
    ::WriteFile(h.get(), pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    return std::make_unique<Win32FileLock>(std::move(h));
}

} // namespace mis::platform
