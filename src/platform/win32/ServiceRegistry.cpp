#include "platform/ServiceRegistry.h"

#include "platform/Error.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WinApi.h"

namespace mis::platform {
namespace {

// How long start() waits for a service to leave its pending state, at most.
constexpr ULONGLONG kPendingLimitMs = 60000;
// Between two looks at a pending service.
constexpr DWORD kPollMs = 100;

class ScHandle {
  public:
    explicit ScHandle(SC_HANDLE h = nullptr) : m_h(h) {}
    ~ScHandle() {
        if (m_h)
            ::CloseServiceHandle(m_h);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ScHandle(ScHandle&& o) noexcept : m_h(o.m_h) { o.m_h = nullptr; }
    SC_HANDLE get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

  private:
    SC_HANDLE m_h;
};

[[noreturn]] void fail(const std::string& what, DWORD err = ::GetLastError()) {
    throw Error(win32::errorText(what, err));
}

ScHandle manager(DWORD access) {
    ScHandle m(::OpenSCManagerW(nullptr, nullptr, access));
    if (!m)
        fail("Cannot open the service control manager");
    return m;
}

ScHandle openService(const std::string& name, DWORD access) {
    ScHandle m = manager(SC_MANAGER_CONNECT);
    ScHandle s(::OpenServiceW(m.get(), win32::wide(name).c_str(), access));
    if (!s)
        fail("Cannot open the service " + name);
    return s;
}

SERVICE_STATUS_PROCESS query(SC_HANDLE s, const std::string& name) {
    SERVICE_STATUS_PROCESS st{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &needed))
        fail("Cannot query the service " + name);
    return st;
}

// Waits while the service is in pendingState, calling idle between looks, and returns the state
// it reached. The service announces how long it needs: a pending state that makes no progress
// (its checkpoint unchanged) for longer than its wait hint, or lasts beyond limitMs, ends the
// wait.
DWORD waitWhile(SC_HANDLE s, const std::string& name, DWORD pendingState, ULONGLONG limitMs,
                const IdleCallback& idle) {
    const ULONGLONG start = ::GetTickCount64();
    SERVICE_STATUS_PROCESS st = query(s, name);
    DWORD checkPoint = st.dwCheckPoint;
    ULONGLONG progressAt = start;
    while (st.dwCurrentState == pendingState) {
        const ULONGLONG now = ::GetTickCount64();
        if (st.dwCheckPoint != checkPoint) {
            checkPoint = st.dwCheckPoint;
            progressAt = now;
        }
        // A hint of 0 still allows a few seconds: a service may report once without one.
        const ULONGLONG hint = st.dwWaitHint < 3000 ? 3000 : st.dwWaitHint;
        if (now - start >= limitMs || now - progressAt > hint)
            break;
        if (idle)
            idle();
        ::Sleep(kPollMs);
        st = query(s, name);
    }
    return st.dwCurrentState;
}

// Restarts after a failure: after 5 s the first two times, then after a minute; the count
// starts again after a day without failures.
void restartOnFailure(SC_HANDLE s) {
    SC_ACTION actions[3] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW fa{};
    fa.dwResetPeriod = 24 * 60 * 60;
    fa.cActions = 3;
    fa.lpsaActions = actions;
    ::ChangeServiceConfig2W(s, SERVICE_CONFIG_FAILURE_ACTIONS, &fa);
}

// The event source of the service's name, with the program as its message file: the programs
// carry a message table whose message 0 is the event's own text ("%1"), so that the event
// viewer shows the entries as written rather than "the description cannot be found".
const std::wstring kEventSources = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

void registerEventSource(const std::string& name, const std::string& program) {
    HKEY key = nullptr;
    const std::wstring path = kEventSources + win32::wide(name);
    const LONG rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                      &key, nullptr);
    if (rc != ERROR_SUCCESS)
        throw Error(win32::errorText("Cannot register the event source " + name, static_cast<DWORD>(rc)));
    const std::wstring file = win32::wide(program);
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    LONG set = ::RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(file.c_str()),
                                static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
    if (set == ERROR_SUCCESS)
        set = ::RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                               sizeof types);
    ::RegCloseKey(key);
    if (set != ERROR_SUCCESS)
        throw Error(win32::errorText("Cannot register the event source " + name, static_cast<DWORD>(set)));
}

void unregisterEventSource(const std::string& name) {
    const std::wstring path = kEventSources + win32::wide(name);
    const LONG rc = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        throw Error(win32::errorText("Cannot remove the event source " + name, static_cast<DWORD>(rc)));
}

void requireValidName(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\") != std::string::npos)
        throw Error("Invalid service name: " + name);
}

class ScmServiceRegistry : public ServiceRegistry {
  public:
    explicit ScmServiceRegistry(IdleCallback idle) : m_idle(std::move(idle)) {}

    // The service control manager does not end a service whose stop takes long; the service
    // itself reports how long it needs (its wait hint), so stopTimeoutSeconds has nothing to set.
    void registerService(const std::string& name, const std::string& displayName, const std::string& program,
                         const std::vector<std::string>& arguments, int /*stopTimeoutSeconds*/) override {
        requireValidName(name);
        std::vector<std::wstring> args;
        for (const auto& a : arguments)
            args.push_back(win32::wide(a));
        // The image path is a command line: quoted, or a blank in the folder would make the
        // service manager try to run a different program.
        const std::wstring command = win32::buildCommandLine(win32::wide(program), args);
        const std::wstring wname = win32::wide(name), wdisplay = win32::wide(displayName);
        ScHandle m = manager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
        ScHandle s(::CreateServiceW(m.get(), wname.c_str(), wdisplay.c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                    command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        if (!s) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_SERVICE_EXISTS)
                fail("Cannot create the service " + name, err);
            ScHandle existing(::OpenServiceW(m.get(), wname.c_str(), SERVICE_ALL_ACCESS));
            if (!existing)
                fail("Cannot open the service " + name);
            if (!::ChangeServiceConfigW(existing.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                        SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, L"\0",
                                        nullptr, nullptr, wdisplay.c_str()))
                fail("Cannot change the service " + name);
            restartOnFailure(existing.get());
            registerEventSource(name, program);
            return;
        }
        restartOnFailure(s.get());
        registerEventSource(name, program);
    }

    // The service manager deletes a running service once it has stopped; deleting one that is
    // gone already is no failure.
    void unregisterService(const std::string& name) override {
        requireValidName(name);
        ScHandle m = manager(SC_MANAGER_CONNECT);
        ScHandle s(::OpenServiceW(m.get(), win32::wide(name).c_str(), DELETE));
        if (!s) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_SERVICE_DOES_NOT_EXIST)
                fail("Cannot open the service " + name, err);
        } else if (!::DeleteService(s.get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
            fail("Cannot delete the service " + name);
        }
        unregisterEventSource(name);
    }

    bool mayManage() override {
        SC_HANDLE m = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
        if (m) {
            ::CloseServiceHandle(m);
            return true;
        }
        return ::GetLastError() != ERROR_ACCESS_DENIED;
    }

    // A service still stopping (a re-registration right after a stop) is waited for first: a
    // start request would be refused meanwhile.
    void start(const std::string& name) override {
        ScHandle s = openService(name, SERVICE_START | SERVICE_QUERY_STATUS);
        if (query(s.get(), name).dwCurrentState == SERVICE_STOP_PENDING &&
            waitWhile(s.get(), name, SERVICE_STOP_PENDING, kPendingLimitMs, m_idle) != SERVICE_STOPPED)
            throw Error("The service " + name + " is still stopping");
        if (!::StartServiceW(s.get(), 0, nullptr)) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_SERVICE_ALREADY_RUNNING)
                fail("Cannot start the service " + name, err);
        }
        const DWORD state = waitWhile(s.get(), name, SERVICE_START_PENDING, kPendingLimitMs, m_idle);
        if (state != SERVICE_RUNNING)
            throw Error("The service " + name + " did not start");
    }

    void stop(const std::string& name) override {
        ScHandle s = openService(name, SERVICE_STOP | SERVICE_QUERY_STATUS);
        SERVICE_STATUS st{};
        if (!::ControlService(s.get(), SERVICE_CONTROL_STOP, &st)) {
            const DWORD err = ::GetLastError();
            // Stopped already, or stopping (a second request is refused while the first runs).
            if (err == ERROR_SERVICE_NOT_ACTIVE || err == ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
                return;
            fail("Cannot stop the service " + name, err);
        }
    }

    bool isActive(const std::string& name) override {
        ScHandle m = manager(SC_MANAGER_CONNECT);
        ScHandle s(::OpenServiceW(m.get(), win32::wide(name).c_str(), SERVICE_QUERY_STATUS));
        if (!s)
            return false;
        return query(s.get(), name).dwCurrentState != SERVICE_STOPPED;
    }

    bool waitForStop(const std::string& name, std::chrono::milliseconds limit) override {
        ScHandle m = manager(SC_MANAGER_CONNECT);
        ScHandle s(::OpenServiceW(m.get(), win32::wide(name).c_str(), SERVICE_QUERY_STATUS));
        if (!s)
            return true; // not registered: nothing runs
        const ULONGLONG limitMs = static_cast<ULONGLONG>(limit.count());
        const ULONGLONG start = ::GetTickCount64();
        for (;;) {
            const DWORD state = query(s.get(), name).dwCurrentState;
            if (state == SERVICE_STOPPED)
                return true;
            const ULONGLONG spent = ::GetTickCount64() - start;
            if (spent >= limitMs)
                return false;
            if (state == SERVICE_STOP_PENDING) {
                // As long as the service reports progress within its own hint.
                if (waitWhile(s.get(), name, SERVICE_STOP_PENDING, limitMs - spent, m_idle) ==
                    SERVICE_STOP_PENDING)
                    return false;
                continue;
            }
            // Running yet (the request has not reached it): looked at again shortly.
            if (m_idle)
                m_idle();
            ::Sleep(kPollMs);
        }
    }

  private:
    IdleCallback m_idle;
};

} // namespace

// The service control manager answers at once: no command here needs the command limit; idle
// is called during every wait on a pending service.
std::unique_ptr<ServiceRegistry> createServiceRegistry(std::chrono::milliseconds, IdleCallback idle) {
    return std::make_unique<ScmServiceRegistry>(std::move(idle));
}

} // namespace mis::platform
