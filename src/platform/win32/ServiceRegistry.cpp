#include "platform/ServiceRegistry.h"

#include "platform/Error.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WinApi.h"

namespace mis::platform {
namespace {

// How long start() and stop() wait for a service to leave its pending state.
constexpr ULONGLONG kPendingLimitMs = 60000;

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

// Waits while the service is in pendingState; returns the state it reached.
DWORD waitWhile(SC_HANDLE s, const std::string& name, DWORD pendingState) {
    const ULONGLONG deadline = ::GetTickCount64() + kPendingLimitMs;
    SERVICE_STATUS_PROCESS st = query(s, name);
    while (st.dwCurrentState == pendingState && ::GetTickCount64() < deadline) {
        ::Sleep(100);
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

void requireValidName(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\") != std::string::npos)
        throw Error("Invalid service name: " + name);
}

class ScmServiceRegistry : public ServiceRegistry {
  public:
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
            return;
        }
        restartOnFailure(s.get());
    }

    // The service manager deletes a running service once it has stopped; deleting one that is
    // gone already is no failure.
    void unregisterService(const std::string& name) override {
        requireValidName(name);
        ScHandle m = manager(SC_MANAGER_CONNECT);
        ScHandle s(::OpenServiceW(m.get(), win32::wide(name).c_str(), DELETE));
        if (!s) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_SERVICE_DOES_NOT_EXIST)
                return;
            fail("Cannot open the service " + name, err);
        }
        if (!::DeleteService(s.get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
            fail("Cannot delete the service " + name);
    }

    void start(const std::string& name) override {
        ScHandle s = openService(name, SERVICE_START | SERVICE_QUERY_STATUS);
        if (!::StartServiceW(s.get(), 0, nullptr)) {
            const DWORD err = ::GetLastError();
            if (err != ERROR_SERVICE_ALREADY_RUNNING)
                fail("Cannot start the service " + name, err);
        }
        const DWORD state = waitWhile(s.get(), name, SERVICE_START_PENDING);
        if (state != SERVICE_RUNNING)
            throw Error("The service " + name + " did not start");
    }

    void stop(const std::string& name) override {
        ScHandle s = openService(name, SERVICE_STOP | SERVICE_QUERY_STATUS);
        SERVICE_STATUS st{};
        if (!::ControlService(s.get(), SERVICE_CONTROL_STOP, &st)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_SERVICE_NOT_ACTIVE)
                return;
            fail("Cannot stop the service " + name, err);
        }
        if (waitWhile(s.get(), name, SERVICE_STOP_PENDING) != SERVICE_STOPPED)
            throw Error("The service " + name + " did not stop");
    }

    bool isActive(const std::string& name) override {
        ScHandle m = manager(SC_MANAGER_CONNECT);
        ScHandle s(::OpenServiceW(m.get(), win32::wide(name).c_str(), SERVICE_QUERY_STATUS));
        if (!s)
            return false;
        return query(s.get(), name).dwCurrentState == SERVICE_RUNNING;
    }
};

} // namespace

// The service control manager answers at once: a start or stop is a request, awaited by the
// caller's own bounded wait on isActive(); no command here needs the limit or the idle callback.
std::unique_ptr<ServiceRegistry> createServiceRegistry(std::chrono::milliseconds, IdleCallback) {
    return std::make_unique<ScmServiceRegistry>();
}

} // namespace mis::platform
