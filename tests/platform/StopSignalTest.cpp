// Stop requests (POSIX signals): noted at once, delivered to the event loop as one callback
// however many came before it looked, and the previous handling put back afterwards.
#include "platform/StopSignal.h"
#include "support/CoreApp.h"

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace mis::platform;

namespace {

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
        EXPECT_THROW(StopSignal::install([] {}), std::logic_error);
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

} // namespace
