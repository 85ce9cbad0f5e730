// Stand-in for the database server package's dump and restore clients (DBBackup.exe,
// DBRestore.exe) in the Windows tests under wine: it hands its command line over to this
// machine's own client (mariadb-dump for DBBackup, mariadb for DBRestore), with the option
// file's path (--defaults-extra-file=) turned into the path the Linux client can open, and
// with this process's standard handles. Its exit status is the client's.
//
// Wine starts a Linux program detached (no process handle, no exit status), so the client runs
// under /bin/sh, which writes the client's exit status into a file once it has ended; this
// program waits for that file (10 minutes at most; then exit status 124).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <shellapi.h>
#include <string>
#include <vector>

namespace {

// Command-line quoting of the C runtime (and of wine's argument splitting for Linux programs).
std::wstring quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring widen(const char* utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    return out;
}

// The Linux path of a Windows path, through wine's own conversion; empty outside wine.
std::wstring unixPath(const std::wstring& windowsPath) {
    using Convert = char*(CDECL*)(LPCWSTR);
    const FARPROC proc = ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name");
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(proc));
    if (!convert)
        return {};
    char* path = convert(windowsPath.c_str());
    if (!path)
        return {};
    std::wstring out = widen(path);
    ::HeapFree(::GetProcessHeap(), 0, path);
    return out;
}

std::wstring ownName() {
    wchar_t buf[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring path(buf, n);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void inheritable(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE)
        ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

} // namespace

int main() {
    const std::wstring me = ownName();
    const wchar_t* client =
        ::_wcsnicmp(me.c_str(), L"DBRestore", 9) == 0 ? L"/usr/bin/mariadb" : L"/usr/bin/mariadb-dump";

    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring statusWin =
        std::wstring(temp) + L"client-standin-" + std::to_wstring(::GetCurrentProcessId()) + L".status";
    ::DeleteFileW(statusWin.c_str());
    const std::wstring status = unixPath(statusWin);
    if (status.empty()) {
        std::fprintf(stderr, "%ls: runs only under wine\n", me.c_str());
        return 2;
    }

    // sh -c SCRIPT sh CLIENT STATUSFILE ARGS...
    std::wstring line =
        L"sh -c " + quote(L"c=$1; s=$2; shift 2; \"$c\" \"$@\"; echo $? >\"$s.tmp\"; mv \"$s.tmp\" \"$s\"") +
        L" sh " + quote(client) + L" " + quote(status);
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const std::wstring option = L"--defaults-extra-file=";
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg.compare(0, option.size(), option) == 0)
            arg = option + unixPath(arg.substr(option.size()));
        line += L" " + quote(arg);
    }

    inheritable(STD_INPUT_HANDLE);
    inheritable(STD_OUTPUT_HANDLE);
    inheritable(STD_ERROR_HANDLE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                          &pi)) {
        std::fprintf(stderr, "%ls: cannot start /bin/sh: error %lu\n", me.c_str(), ::GetLastError());
        return 2;
    }
    if (pi.hThread)
        ::CloseHandle(pi.hThread);
    if (pi.hProcess)
        ::CloseHandle(pi.hProcess);

    for (int waited = 0; waited < 600000; waited += 50) {
        FILE* f = ::_wfopen(statusWin.c_str(), L"r");
        if (f) {
            int rc = 124;
            if (std::fscanf(f, "%d", &rc) != 1)
                rc = 124;
            std::fclose(f);
            ::DeleteFileW(statusWin.c_str());
            return rc;
        }
        ::Sleep(50);
    }
    std::fprintf(stderr, "%ls: the client did not end within 10 minutes\n", me.c_str());
    return 124;
}
