// Stand-in for the database server package's Data\Bin\mysqld.exe in the Windows install tests.
// It does what the installer and the uninstaller ask of the server, through the service control
// manager, and nothing else (the database itself is a server running elsewhere):
//   mysqld.exe /install NAME   registers this program as the service NAME (own process,
//                              automatic start); an existing registration is taken over
//   mysqld.exe -remove [NAME]  deletes that registration (default NAME: Torvanix)
//   (started by the service control manager) reports that it runs and ends on a stop or
//   shut-down control.
// Exit status: 0 done, 1 the service manager refused, 2 a wrong command line.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <shellapi.h>
#include <string>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stopped = nullptr;

void report(DWORD state) {
    SERVICE_STATUS st{};
    st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.dwCurrentState = state;
    st.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    st.dwWin32ExitCode = NO_ERROR;
    st.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 5000;
    st.dwCheckPoint = st.dwWaitHint ? 1 : 0;
    ::SetServiceStatus(g_status, &st);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING);
        ::SetEvent(g_stopped);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPWSTR* argv) {
    g_status = ::RegisterServiceCtrlHandlerExW(argv[0], control, nullptr);
    if (!g_status)
        return;
    report(SERVICE_RUNNING);
    ::WaitForSingleObject(g_stopped, INFINITE);
    report(SERVICE_STOPPED);
}

int failed(const char* what, const std::wstring& name) {
    std::fprintf(stderr, "mysqld: %s %ls: error %lu\n", what, name.c_str(), ::GetLastError());
    return 1;
}

std::wstring ownPath() {
    wchar_t buf[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::wstring(buf, n);
}

int install(const std::wstring& name) {
    SC_HANDLE m = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    if (!m)
        return failed("cannot open the service control manager for", name);
    const std::wstring image = L"\"" + ownPath() + L"\"";
    SC_HANDLE s = ::CreateServiceW(m, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                   image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    int rc = 0;
    if (!s && ::GetLastError() == ERROR_SERVICE_EXISTS) {
        s = ::OpenServiceW(m, name.c_str(), SERVICE_CHANGE_CONFIG);
        if (!s ||
            !::ChangeServiceConfigW(s, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                    image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
            rc = failed("cannot change the service", name);
    } else if (!s) {
        rc = failed("cannot create the service", name);
    }
    if (s)
        ::CloseServiceHandle(s);
    ::CloseServiceHandle(m);
    return rc;
}

int remove(const std::wstring& name) {
    SC_HANDLE m = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!m)
        return failed("cannot open the service control manager for", name);
    SC_HANDLE s = ::OpenServiceW(m, name.c_str(), DELETE);
    int rc = 0;
    if (!s)
        rc = failed("cannot open the service", name);
    else if (!::DeleteService(s))
        rc = failed("cannot delete the service", name);
    if (s)
        ::CloseServiceHandle(s);
    ::CloseServiceHandle(m);
    return rc;
}

bool is(const wchar_t* arg, const wchar_t* word) {
    for (const wchar_t* prefix : {L"/", L"-", L"--"})
        if (::lstrcmpiW(arg, (std::wstring(prefix) + word).c_str()) == 0)
            return true;
    return false;
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc >= 2 && is(argv[1], L"install"))
        return install(argc >= 3 ? argv[2] : L"Torvanix");
    if (argc >= 2 && is(argv[1], L"remove"))
        return remove(argc >= 3 ? argv[2] : L"Torvanix");

    g_stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t any[] = L""; // an own-process service: the manager ignores the name
    SERVICE_TABLE_ENTRYW table[] = {{any, serviceMain}, {nullptr, nullptr}};
    if (::StartServiceCtrlDispatcherW(table))
        return 0;
    std::fprintf(stderr,
                 "usage: mysqld /install NAME | mysqld -remove [NAME] (or run by the service manager)\n");
    return 2;
}
