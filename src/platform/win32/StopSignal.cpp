#include "platform/StopSignal.h"

#include "platform/Error.h"
#include "platform/win32/WinApi.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <stdexcept>

namespace mis::platform {
namespace {

class WindowsStopSignal;
std::atomic<WindowsStopSignal*> g_installed{nullptr};
std::atomic<bool> g_requested{false};

constexpr const wchar_t* kSessionWindowClass = L"MisSessionEnd";

// Console control events (Ctrl+C, Ctrl+Break, the console closing, log-off, shut-down) arrive
// on a thread the system creates; the request is handed to the installing thread's event loop.
// With onSessionEnd, a hidden top-level window of the installing thread also hears the end of
// the user's session (WM_QUERYENDSESSION, WM_ENDSESSION: they go to top-level windows only,
// not to message-only ones), and calls it before it answers.
class WindowsStopSignal : public StopSignal {
  public:
    WindowsStopSignal(std::function<void()> onStop, std::function<void()> onSessionEnd)
        : m_onStop(std::move(onStop)), m_onSessionEnd(std::move(onSessionEnd)) {
        WindowsStopSignal* none = nullptr;
        if (!g_installed.compare_exchange_strong(none, this))
            throw std::logic_error("a stop signal handler is installed already");
        ::SetConsoleCtrlHandler(&WindowsStopSignal::onControl, TRUE);
        if (m_onSessionEnd) {
            try {
                m_window = createSessionWindow();
            } catch (const Error& e) {
                // The program runs on without it; the caller tells the user.
                m_sessionEndProblem = e.what();
            }
        }
    }

    std::string sessionEndProblem() const override { return m_sessionEndProblem; }

    ~WindowsStopSignal() override {
        if (m_window)
            ::DestroyWindow(m_window);
        ::SetConsoleCtrlHandler(&WindowsStopSignal::onControl, FALSE);
        g_installed = nullptr;
    }

  private:
    static BOOL WINAPI onControl(DWORD) {
        WindowsStopSignal* self = g_installed.load();
        if (!self)
            return FALSE;
        g_requested = true;
        // Several events before the loop looked count as one request.
        if (!self->m_pending.exchange(true))
            QMetaObject::invokeMethod(
                &self->m_receiver,
                [self] {
                    self->m_pending = false;
                    if (self->m_onStop)
                        self->m_onStop();
                },
                Qt::QueuedConnection);
        return TRUE;
    }

    static LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE; // the session may end; the clean-up follows at WM_ENDSESSION
        case WM_ENDSESSION:
            // wParam FALSE: another program refused, the session goes on.
            if (wParam)
                if (WindowsStopSignal* self = g_installed.load(); self && !self->m_sessionEnded) {
                    self->m_sessionEnded = true;
                    g_requested = true;
                    self->m_onSessionEnd();
                }
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
        }
    }

    static HWND createSessionWindow() {
        const HINSTANCE module = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WindowsStopSignal::sessionWindowProc;
        wc.hInstance = module;
        wc.lpszClassName = kSessionWindowClass;
        if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw Error(win32::errorText("cannot register the session window class", ::GetLastError()));
        // Never shown; WS_POPUP without a parent is a top-level window.
        HWND window = ::CreateWindowExW(0, kSessionWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        module, nullptr);
        if (!window)
            throw Error(win32::errorText("cannot create the session window", ::GetLastError()));
        return window;
    }

    std::function<void()> m_onStop;
    std::function<void()> m_onSessionEnd;
    QObject m_receiver; // lives in the installing thread
    std::atomic<bool> m_pending{false};
    HWND m_window = nullptr;
    std::string m_sessionEndProblem;
    bool m_sessionEnded = false; // touched on the installing thread only
};

std::atomic<bool> g_stopFlag{false};
HANDLE g_flagReleased = nullptr;

// How long a closing console, a log-off or a shut-down waits for the program's clean-up: the
// system ends the process when the handler returns, and after about five seconds in any case.
constexpr DWORD kCleanupWaitMs = 4500;

// The console control events noted for a program that polls (see StopFlag). Ctrl+C and
// Ctrl+Break only set the flag. The console closing, the user logging off and the system
// shutting down end the process as soon as the handler returns: the handler waits until the
// program has ended what it started and removed its files (the flag object goes away then), as
// it does after SIGTERM on POSIX.
class WindowsStopFlag : public StopFlag {
  public:
    WindowsStopFlag() {
        g_stopFlag = false;
        if (!g_flagReleased)
            g_flagReleased = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ::ResetEvent(g_flagReleased);
        ::SetConsoleCtrlHandler(&WindowsStopFlag::onControl, TRUE);
    }
    ~WindowsStopFlag() override {
        ::SetConsoleCtrlHandler(&WindowsStopFlag::onControl, FALSE);
        ::SetEvent(g_flagReleased);
    }
    bool requested() const override { return g_stopFlag.load(); }

  private:
    static BOOL WINAPI onControl(DWORD type) {
        g_stopFlag = true;
        if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
            ::WaitForSingleObject(g_flagReleased, kCleanupWaitMs);
        return TRUE;
    }
};

} // namespace

bool StopSignal::requested() {
    return g_requested.load();
}

void StopSignal::markRequested() {
    g_requested = true;
}

std::unique_ptr<StopFlag> StopFlag::install() {
    return std::make_unique<WindowsStopFlag>();
}

std::unique_ptr<StopSignal> StopSignal::install(std::function<void()> onStop,
                                                std::function<void()> onSessionEnd) {
    return std::make_unique<WindowsStopSignal>(std::move(onStop), std::move(onSessionEnd));
}

} // namespace mis::platform
