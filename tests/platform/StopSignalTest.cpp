// Stop requests: POSIX signals noted at once, delivered to the event loop as one callback
// however many came before it looked, and the previous handling put back afterwards; the end of
// a Windows session handled before the program answers it.
#include "platform/StopSignal.h"
#include "support/CoreApp.h"

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

#ifdef _WIN32
#include "platform/win32/WinApi.h"

#include <vector>
#endif

using namespace mis::platform;

namespace {

TEST(StopSignal, OnlyOneIsInstalledAtATime) {
    mis::test::coreApp();
    auto stop = StopSignal::install([] {});
    EXPECT_THROW(StopSignal::install([] {}), std::logic_error);
}

#ifdef _WIN32

// The end of the user's session as the system delivers it to a window program: to each
// top-level window of the thread, first the question, then the end (ends: whether the session
// really ends). True when every window agreed to end.
bool endSession(BOOL ends) {
    std::vector<HWND> windows;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND w, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    bool agreed = true;
    for (HWND w : windows)
        agreed = ::SendMessageW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) != 0 && agreed;
    for (HWND w : windows)
        ::SendMessageW(w, WM_ENDSESSION, ends, ENDSESSION_LOGOFF);
    return agreed;
}

// The system may end the process as soon as the answer is given: the clean-up runs before it.
TEST(StopSignal, SessionEndIsHandledBeforeTheAnswer) {
    mis::test::coreApp();
    int stops = 0, ends = 0;
    {
        auto stop = StopSignal::install([&] { ++stops; }, [&] { ++ends; });
        EXPECT_TRUE(endSession(FALSE)); // another program refused: the session goes on
        EXPECT_EQ(ends, 0);
        EXPECT_TRUE(endSession(TRUE));
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(StopSignal::requested());
        endSession(TRUE);
        EXPECT_EQ(ends, 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(stops, 0);
    }
    endSession(TRUE); // nothing is installed any more
    EXPECT_EQ(ends, 1);
}

#else

// The handler that is installed for sig now.
void (*currentHandler(int sig))(int) {
    struct sigaction now = {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

TEST(StopFlag, NotesEachStopSignalAndPutsTheOldHandlingBack) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        ::signal(sig, SIG_IGN);
        {
            auto flag = StopFlag::install();
            EXPECT_FALSE(flag->requested());
            ::raise(sig);
            EXPECT_TRUE(flag->requested());
        }
        EXPECT_EQ(currentHandler(sig), SIG_IGN);
        ::signal(sig, SIG_DFL);
    }
}

TEST(StopSignal, ReachesTheEventLoopOnceAndTheFlagAtOnce) {
    mis::test::coreApp();
    ::signal(SIGTERM, SIG_IGN);
    int calls = 0;
    {
        auto stop = StopSignal::install([&] { ++calls; });
        ::raise(SIGTERM);
        ::raise(SIGINT);
        EXPECT_TRUE(StopSignal::requested()); // before the loop has seen anything
        EXPECT_EQ(calls, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (calls == 0 && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        QCoreApplication::processEvents(); // nothing more is pending
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(currentHandler(SIGTERM), SIG_IGN);
    ::signal(SIGTERM, SIG_DFL);
}

#endif

} // namespace
