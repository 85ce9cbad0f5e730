#include "platform/ServiceHost.h"

#include "platform/StopSignal.h"
#include "platform/win32/WinApi.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <mutex>
#include <thread>

namespace mis::platform {
namespace {

// The service control dispatcher blocks the thread that calls it and runs ServiceMain on a
// thread of its own; the event loop stays on the calling (main) thread, which Qt expects, and
// the dispatcher gets a thread of its own. Controls are handed to the loop as queued calls.
struct Service {
    std::wstring name;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    win32::Handle registered{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    win32::Handle dispatcherEnded{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    win32::Handle loopEnded{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD dispatcherError = ERROR_SUCCESS;
    DWORD exitCode = 0;
    QObject* receiver = nullptr;
    std::function<void()> onStop;
    DWORD checkPoint = 0;
    ULONGLONG stopLimitMs = 0;
    ULONGLONG stopBegan = 0;
    HANDLE stopTicker = nullptr;
    std::mutex reporting; // the control handler, the ticker and ServiceMain all report

    void report(DWORD state, DWORD waitHintMs = 0) {
        std::lock_guard lock(reporting);
        SERVICE_STATUS st{};
        st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        st.dwCurrentState = state;
        st.dwControlsAccepted =
            (state == SERVICE_RUNNING || state == SERVICE_PAUSED)
                ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN
                : 0;
        st.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
        st.dwServiceSpecificExitCode = exitCode;
        st.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED || state == SERVICE_PAUSED)
                              ? 0
                              : ++checkPoint;
        st.dwWaitHint = waitHintMs;
        ::SetServiceStatus(statusHandle, &st);
    }
};

Service* g_service = nullptr;

// How long a shut-down control waits for the loop to end before the system may end the process.
constexpr DWORD kShutdownWaitMs = 15000;
// While a stop runs, the checkpoint advances this often, each report announcing the hint: a
// client (the uninstaller, the service control manager) waits as long as the stop progresses.
constexpr DWORD kStopTickMs = 2000;
constexpr DWORD kStopHintMs = 10000;

// The stop in progress, reported until the loop ends, but no longer than the service allows
// itself: after that the checkpoint stands still, and clients give up one hint later.
void CALLBACK stopTick(void*, BOOLEAN) {
    if (::GetTickCount64() - g_service->stopBegan < g_service->stopLimitMs)
        g_service->report(SERVICE_STOP_PENDING, kStopHintMs);
}

void beginStop() {
    if (g_service->stopTicker)
        return; // a second request while the first runs
    g_service->stopBegan = ::GetTickCount64();
    g_service->report(SERVICE_STOP_PENDING, kStopHintMs);
    ::CreateTimerQueueTimer(&g_service->stopTicker, nullptr, stopTick, nullptr, kStopTickMs, kStopTickMs,
                            WT_EXECUTEDEFAULT);
}

// Waits for a tick in progress, so that nothing reports after SERVICE_STOPPED.
void endStop() {
    if (g_service->stopTicker)
        ::DeleteTimerQueueTimer(nullptr, g_service->stopTicker, INVALID_HANDLE_VALUE);
    g_service->stopTicker = nullptr;
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
    switch (code) {
    case SERVICE_CONTROL_STOP:
        // The stop lets the send in hand finish (the longest modem send); the advancing
        // checkpoint tells the manager and the uninstaller that it is still under way.
        beginStop();
        StopSignal::markRequested(); // a transfer or statement in progress ends early
        QMetaObject::invokeMethod(g_service->receiver, g_service->onStop, Qt::QueuedConnection);
        return NO_ERROR;
    case SERVICE_CONTROL_SHUTDOWN:
        // The machine is going down: the loop ends without the stop handler, so no stop warning
        // is written; what the module holds is kept for the next start as it is destroyed. The
        // process may be ended as soon as this returns, so the loop's end is waited for here.
        beginStop();
        StopSignal::markRequested();
        QMetaObject::invokeMethod(
            g_service->receiver, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        ::WaitForSingleObject(g_service->loopEnded.get(), kShutdownWaitMs);
        return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
        // Pausing holds nothing back: the timers keep working.
        g_service->report(SERVICE_PAUSED);
        return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
        g_service->report(SERVICE_RUNNING);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    g_service->statusHandle = ::RegisterServiceCtrlHandlerExW(g_service->name.c_str(), control, nullptr);
    if (!g_service->statusHandle)
        return;
    g_service->report(SERVICE_START_PENDING, 30000);
    ::SetEvent(g_service->registered.get());
    ::WaitForSingleObject(g_service->loopEnded.get(), INFINITE);
    endStop();
    g_service->report(SERVICE_STOPPED);
}

} // namespace

int runService(const std::string& name, const std::function<void()>& onStart,
               const std::function<void()>& onStop, std::chrono::seconds stopLimit) {
    QObject receiver;
    Service service;
    service.stopLimitMs = static_cast<ULONGLONG>(stopLimit.count()) * 1000;
    service.name = win32::wide(name);
    service.receiver = &receiver;
    service.onStop = onStop;
    g_service = &service;

    std::thread dispatcher([&service] {
        SERVICE_TABLE_ENTRYW table[] = {{service.name.data(), serviceMain}, {nullptr, nullptr}};
        if (!::StartServiceCtrlDispatcherW(table))
            service.dispatcherError = ::GetLastError();
        ::SetEvent(service.dispatcherEnded.get());
    });
    HANDLE events[] = {service.registered.get(), service.dispatcherEnded.get()};
    const bool asService = ::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0;

    int rc = 0;
    if (asService) {
        onStart();
        service.report(SERVICE_RUNNING);
        rc = QCoreApplication::exec();
        service.exitCode = static_cast<DWORD>(rc);
        ::SetEvent(service.loopEnded.get());
    } else {
        // Not started by the service control manager (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT):
        // a console run.
        auto stopSignal = StopSignal::install(onStop);
        onStart();
        rc = QCoreApplication::exec();
    }
    dispatcher.join();
    g_service = nullptr;
    return rc;
}

} // namespace mis::platform
