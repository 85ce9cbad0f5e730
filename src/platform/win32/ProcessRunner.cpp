#include "platform/ProcessRunner.h"

#include "platform/Error.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WinApi.h"

#include <atomic>
#include <sddl.h>
#include <stdexcept>

namespace mis::platform {
namespace {

using win32::Handle;

// Exit codes given to a job that is ended from here, as on POSIX after SIGTERM and SIGKILL,
// so that reports read the same on both systems.
constexpr UINT kTerminated = 128 + 15;
constexpr UINT kKilled = 128 + 9;

[[noreturn]] void fail(const std::string& what, DWORD err) {
    throw Error(win32::errorText(what, err));
}

// The child and everything it starts run in a job object: ending the job ends the whole tree
// (the command interpreter, the launcher, the client it runs), and closing the last handle to
// the job ends whatever is left. Output and errors share one anonymous pipe; anonymous pipes
// have no overlapped mode, so waiting for output polls with PeekNamedPipe.
class WindowsProcessRunner : public ProcessRunner {
  public:
    ~WindowsProcessRunner() override {
        if (m_process && !m_finished) {
            endJob(kKilled);
            ::WaitForSingleObject(m_process.get(), 5000);
        }
    }

    void start(const std::string& program, const std::vector<std::string>& arguments) override {
        std::vector<std::wstring> args;
        for (const auto& a : arguments)
            args.push_back(win32::wide(a));
        const std::wstring app = win32::wide(program);
        launch(app, win32::buildCommandLine(app, args), program);
    }

    void startScript(const std::string& scriptPath) override {
        const std::wstring cmd = win32::commandInterpreter();
        launch(cmd, win32::quoteArgument(cmd) + L" " + win32::batchArguments(win32::wide(scriptPath)),
               scriptPath);
    }

    bool waitForOutput(int timeoutMs) override {
        if (!m_read)
            return m_eof;
        const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            DWORD avail = 0;
            if (!::PeekNamedPipe(m_read.get(), nullptr, 0, nullptr, &avail, nullptr))
                return true; // every writer has closed the pipe: the end of output is there to read
            if (avail > 0)
                return true;
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline)
                return false;
            ::Sleep(static_cast<DWORD>(deadline - now < 10 ? deadline - now : 10));
        }
    }

    std::string readAvailable() override {
        std::string out;
        while (m_read) {
            DWORD avail = 0;
            if (!::PeekNamedPipe(m_read.get(), nullptr, 0, nullptr, &avail, nullptr)) {
                m_eof = true;
                m_read.reset();
                break;
            }
            if (avail == 0)
                break;
            const size_t at = out.size();
            out.resize(at + avail);
            DWORD got = 0;
            if (!::ReadFile(m_read.get(), out.data() + at, avail, &got, nullptr)) {
                out.resize(at);
                m_eof = true;
                m_read.reset();
                break;
            }
            out.resize(at + got);
        }
        return out;
    }

    bool outputEnded() const override { return m_eof; }

    bool isFinished() override {
        if (!m_process)
            return true;
        if (!m_finished && ::WaitForSingleObject(m_process.get(), 0) == WAIT_OBJECT_0)
            collect();
        return m_finished;
    }

    void waitForFinished() override {
        if (m_process && !m_finished) {
            ::WaitForSingleObject(m_process.get(), INFINITE);
            collect();
        }
    }

    int exitStatus() const override { return m_finished ? m_status : -1; }
    // Windows has no signals: a job ended from here gets the exit codes above and counts as
    // ended by the signal they stand for. A process that an unhandled exception ended exits
    // with its status code (0xC0000005 and the like), the counterpart of a fatal signal.
    bool endedBySignal() const override {
        if (!m_finished)
            return false;
        if (m_endedHere &&
            (m_status == static_cast<int>(kTerminated) || m_status == static_cast<int>(kKilled)))
            return true;
        return (static_cast<DWORD>(m_status) & 0xC0000000u) == 0xC0000000u;
    }

    // Windows has no request to end that a console-less program could handle, so both end
    // the job at once.
    void terminate() override { endJob(kTerminated); }
    void kill() override { endJob(kKilled); }

  private:
    void launch(const std::wstring& app, std::wstring commandLine, const std::string& shown) {
        if (m_process)
            throw std::logic_error("ProcessRunner: already started");
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE r = nullptr, w = nullptr;
        if (!::CreatePipe(&r, &w, &inherit, 0))
            fail("cannot create a pipe", ::GetLastError());
        Handle read(r), write(w);
        ::SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0);
        Handle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr));

        Handle job(::CreateJobObjectW(nullptr, nullptr));
        if (job) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }

        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        si.hStdInput = nul.get();
        si.hStdOutput = write.get();
        si.hStdError = write.get();
        PROCESS_INFORMATION pi{};
        // Suspended until it is in the job, so that nothing it starts escapes the job.
        if (!::CreateProcessW(app.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                              CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                              nullptr, &si, &pi))
            fail("cannot start " + shown, ::GetLastError());
        Handle thread(pi.hThread);
        m_process.reset(pi.hProcess);
        // A process that already sits in a job that forbids nesting (before Windows 8) runs
        // without one; ending it then reaches the process only.
        if (job && ::AssignProcessToJobObject(job.get(), pi.hProcess))
            m_job = std::move(job);
        ::ResumeThread(thread.get());
        m_read = std::move(read);
        // write closes here: the pipe ends once the child and all it started have ended.
    }

    void collect() {
        DWORD code = 0;
        ::GetExitCodeProcess(m_process.get(), &code);
        m_status = static_cast<int>(code);
        m_finished = true;
    }

    // After the leader has ended, the job lives on while a member still holds the output pipe.
    void endJob(UINT code) {
        // One that had ended on its own keeps its own exit code, whatever ending the job does.
        if (m_process && !m_finished && ::WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT)
            m_endedHere = true;
        if (m_job)
            ::TerminateJobObject(m_job.get(), code);
        else if (m_process && !m_finished)
            ::TerminateProcess(m_process.get(), code);
    }

    Handle m_process;
    Handle m_job;
    Handle m_read;
    bool m_eof = false;
    bool m_finished = false;
    bool m_endedHere = false; // by terminate() or kill() while it ran
    int m_status = -1;
};

std::wstring temporaryFolder() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH)
        fail("cannot find the folder for temporary files", ::GetLastError());
    return std::wstring(buf, n); // ends with a backslash
}

} // namespace

std::unique_ptr<ProcessRunner> createProcessRunner() {
    return std::make_unique<WindowsProcessRunner>();
}

std::string writeOwnerOnlyTempFile(const std::string& namePrefix, const std::string& content) {
    static std::atomic<unsigned> counter{0};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::ownerOnlySddl().c_str(),
                                                                SDDL_REVISION_1, &descriptor, nullptr))
        fail("cannot build an owner-only access list", ::GetLastError());
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const std::wstring folder = temporaryFolder();
    std::wstring path;
    Handle file;
    DWORD err = ERROR_SUCCESS;
    // CREATE_NEW never opens a file that is there already (one planted by someone else).
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        wchar_t unique[64];
        swprintf(unique, 64, L"%lx%x%llx.tmp", ::GetCurrentProcessId(), counter++, ::GetTickCount64());
        path = folder + win32::wide(namePrefix) + unique;
        file.reset(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        err = ::GetLastError();
        if (!file && err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
            break;
    }
    ::LocalFree(descriptor);
    if (!file)
        fail("cannot create a temporary file in " + win32::narrow(folder), err);
    DWORD written = 0;
    const bool ok = content.empty() || (::WriteFile(file.get(), content.data(),
                                                    static_cast<DWORD>(content.size()), &written, nullptr) &&
                                        written == content.size());
    err = ::GetLastError();
    file.reset();
    if (!ok) {
        ::DeleteFileW(path.c_str());
        fail("cannot write a temporary file", err);
    }
    return win32::narrow(path);
}

} // namespace mis::platform
