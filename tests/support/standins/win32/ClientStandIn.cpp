// Stand-in for the database server package's dump and restore clients (DBBackup.exe,
// DBRestore.exe) in the Windows tests under wine: it hands its command line over to this
// machine's own client (mariadb-dump for DBBackup, mariadb for DBRestore), with the option
// file's path (--defaults-extra-file=) turned into the path the Linux client can open. Its exit
// status is the client's. Where a test put a shell script NAME.sh beside it, /bin/sh runs that
// script in the client's place.
//
// Wine starts a Linux program detached (no process handle, no exit status), so the client runs
// under /bin/sh, which writes the client's exit status into a file once it has ended; this
// program waits for that file (10 minutes at most; then exit status 124). A Windows pipe handed
// to a Linux program does not reliably reach it, so the client reads and writes plain files:
// the restore client's input is this program's standard input, saved first; what the client
// printed is copied to this program's standard output and error once it has ended.
//
// Those files live in a folder that each run makes new. A stand-in that a job ends leaves its
// /bin/sh running, and that shell still writes its status file when its client ends; wine
// hands out process ids again, so files named after the process id would let a later run take
// that status for its own client's and copy out a half-written output with exit status 0.
// A copy that fails is an error of this program (exit status 2), never the client's success.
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

// Copies everything from one handle to the other; false on a read or write error.
bool pump(HANDLE from, HANDLE to) {
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(from, buf, sizeof buf, &got, nullptr))
            return ::GetLastError() == ERROR_BROKEN_PIPE; // the writer closed its end
        if (got == 0)
            return true;
        for (DWORD done = 0; done < got;) {
            DWORD wrote = 0;
            if (!::WriteFile(to, buf + done, got - done, &wrote, nullptr))
                return false;
            done += wrote;
        }
    }
}

bool saveStandardInput(const std::wstring& path) {
    const HANDLE out = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = pump(::GetStdHandle(STD_INPUT_HANDLE), out);
    ::CloseHandle(out);
    return ok;
}

// The system's error code, or ERROR_SUCCESS.
DWORD copyOut(const std::wstring& path, DWORD which) {
    const HANDLE in = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    DWORD err = ERROR_SUCCESS;
    if (!pump(in, ::GetStdHandle(which)) && (err = ::GetLastError()) == ERROR_SUCCESS)
        err = ERROR_WRITE_FAULT;
    ::CloseHandle(in);
    return err;
}

// A folder of this run's own under the temporary folder, with a trailing backslash: created
// here, so no other run (nor a shell of an earlier one) has ever written into it. Empty when it
// cannot be made.
std::wstring makeRunFolder() {
    wchar_t temp[MAX_PATH];
    const DWORD n = ::GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH)
        return {};
    const std::wstring base = std::wstring(temp, n) + L"client-standin-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64()) + L"-";
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring folder = base + std::to_wstring(attempt);
        if (::CreateDirectoryW(folder.c_str(), nullptr))
            return folder + L"\\";
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return {};
}

} // namespace

int main() {
    const std::wstring me = ownName();
    const bool restore = ::_wcsnicmp(me.c_str(), L"DBRestore", 9) == 0;
    std::wstring client = restore ? L"/usr/bin/mariadb" : L"/usr/bin/mariadb-dump";
    // A test's scripted client: NAME.sh beside NAME.exe, run by /bin/sh in its place.
    std::wstring script;
    {
        wchar_t buf[MAX_PATH];
        const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
        std::wstring path(buf, n);
        if (path.size() > 4 && ::_wcsicmp(path.c_str() + path.size() - 4, L".exe") == 0) {
            path.replace(path.size() - 4, 4, L".sh");
            if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
                client = L"/bin/sh";
                script = unixPath(path);
            }
        }
    }

    const std::wstring folder = makeRunFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "%ls: cannot make a folder for the client's files: error %lu\n", me.c_str(),
                     ::GetLastError());
        return 2;
    }
    const std::wstring statusWin = folder + L"status", inWin = folder + L"in", outWin = folder + L"out",
                       errWin = folder + L"err";
    // The shell's own files (status.tmp) included: the folder holds nothing of anyone else's.
    auto removeFolder = [&folder] {
        WIN32_FIND_DATAW found;
        const HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    ::DeleteFileW((folder + found.cFileName).c_str());
            } while (::FindNextFileW(find, &found));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(folder.c_str());
    };
    const std::wstring status = unixPath(statusWin);
    if (status.empty()) {
        std::fprintf(stderr, "%ls: runs only under wine\n", me.c_str());
        removeFolder();
        return 2;
    }
    // The dump client reads nothing.
    std::wstring input = L"/dev/null";
    if (restore) {
        if (!saveStandardInput(inWin)) {
            std::fprintf(stderr, "%ls: cannot read standard input: error %lu\n", me.c_str(),
                         ::GetLastError());
            removeFolder();
            return 2;
        }
        input = unixPath(inWin);
    }

    // sh -c SCRIPT sh CLIENT STATUSFILE IN OUT ERR ARGS...
    std::wstring line =
        L"sh -c " +
        quote(L"c=$1; s=$2; i=$3; o=$4; e=$5; shift 5; \"$c\" \"$@\" <\"$i\" >\"$o\" 2>\"$e\"; "
              L"echo $? >\"$s.tmp\"; mv \"$s.tmp\" \"$s\"") +
        L" sh " + quote(client) + L" " + quote(status) + L" " + quote(input) + L" " +
        quote(unixPath(outWin)) + L" " + quote(unixPath(errWin));
    if (!script.empty())
        line += L" " + quote(script);
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const std::wstring option = L"--defaults-extra-file=";
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg.compare(0, option.size(), option) == 0)
            arg = option + unixPath(arg.substr(option.size()));
        line += L" " + quote(arg);
    }

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
        std::fprintf(stderr, "%ls: cannot start /bin/sh: error %lu\n", me.c_str(), ::GetLastError());
        removeFolder();
        return 2;
    }
    if (pi.hThread)
        ::CloseHandle(pi.hThread);
    if (pi.hProcess)
        ::CloseHandle(pi.hProcess);

    int rc = 124;
    bool ended = false;
    const ULONGLONG deadline = ::GetTickCount64() + 600000;
    while (!ended && ::GetTickCount64() < deadline) {
        if (FILE* f = ::_wfopen(statusWin.c_str(), L"r")) {
            if (std::fscanf(f, "%d", &rc) != 1)
                rc = 124;
            std::fclose(f);
            ended = true;
        } else {
            ::Sleep(50);
        }
    }
    if (!ended)
        std::fprintf(stderr, "%ls: the client did not end within 10 minutes\n", me.c_str());
    const DWORD outErr = copyOut(outWin, STD_OUTPUT_HANDLE);
    const DWORD errErr = copyOut(errWin, STD_ERROR_HANDLE);
    removeFolder();
    if (outErr != ERROR_SUCCESS || errErr != ERROR_SUCCESS) {
        std::fprintf(stderr, "%ls: cannot pass on what the client printed: error %lu\n", me.c_str(),
                     outErr != ERROR_SUCCESS ? outErr : errErr);
        return rc != 0 ? rc : 2;
    }
    return rc;
}
