/*
 * Turns SIGTERM and SIGINT into a stop callback that runs on the Qt event loop, and also offers a
 * polled flag for SIGTERM, SIGINT and SIGHUP. The handler only records the request and writes a
 * byte into a non-blocking self-pipe. A QSocketNotifier on the read end wakes the loop, which
 * drains the pipe and calls onStop. Only one PosixStopSignal may exist at a time, because the
 * handler reaches it through the global write descriptor. Both classes put the previous handlers
 * back when destroyed.
 */
#include "platform/StopSignal.h"

#include "platform/Error.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace mis::platform {
namespace {

// Write end of the self-pipe; the handler only writes one byte into it (async-signal-safe).
volatile sig_atomic_t g_writeFd = -1;
volatile sig_atomic_t g_requested = 0;

extern "C" void onSignal(int) {
    // errno is saved and restored so that the write inside the handler cannot change the error
    // state of the code it interrupted.
    const int saved = errno;
    g_requested = 1;
    if (g_writeFd >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(g_writeFd, &byte, 1);
    }
    errno = saved;
}

class PosixStopSignal : public StopSignal {
  public:
    explicit PosixStopSignal(std::function<void()> onStop) : m_onStop(std::move(onStop)) {
        // A second installation would overwrite the shared write descriptor, so it is refused.
        if (g_writeFd >= 0)
            throw std::logic_error("a stop signal handler is installed already");
        if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            throw Error("cannot create the stop signal pipe");
        g_writeFd = m_fds[1];
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, &m_oldTerm);
        ::sigaction(SIGINT, &sa, &m_oldInt);
        m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }

    // The old handlers are restored first, so no signal can write to the pipe while it is being
    // closed. The notifier is removed before the descriptor it watches is closed.
    ~PosixStopSignal() override {
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        m_notifier.reset();
        g_writeFd = -1;
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }

  private:
    void drain() {
        char buf[64];
        bool requested = false;
        // The pipe is non-blocking, so read returns -1 once it is empty instead of waiting.
        while (::read(m_fds[0], buf, sizeof buf) > 0)
            requested = true;
        // Several signals before the loop looked count as one request.
        if (requested && m_onStop)
            m_onStop();
    }

    std::function<void()> m_onStop;
    int m_fds[2] = {-1, -1};
    struct sigaction m_oldTerm = {};
    struct sigaction m_oldInt = {};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

volatile sig_atomic_t g_stopRequested = 0;

extern "C" void onStopRequest(int) {
    g_stopRequested = 1;
}

// Only sets a flag that requested() polls; it has no callback and no pipe.
class PosixStopFlag : public StopFlag {
  public:
    PosixStopFlag() {
        // Constructing the flag clears any earlier request.
        g_stopRequested = 0;
        struct sigaction sa = {};
        sa.sa_handler = onStopRequest;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &sa, &m_old[i]);
    }
    ~PosixStopFlag() override {
        for (size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &m_old[i], nullptr);
    }
    bool requested() const override { return g_stopRequested != 0; }

  private:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
    std::array<struct sigaction, 3> m_old = {};
};

} // namespace

bool StopSignal::requested() {
    return g_requested != 0;
}

void StopSignal::markRequested() {
    g_requested = 1;
}

std::unique_ptr<StopFlag> StopFlag::install() {
    return std::make_unique<PosixStopFlag>();
}

std::unique_ptr<StopSignal> StopSignal::install(std::function<void()> onStop, std::function<void()>) {
    return std::make_unique<PosixStopSignal>(std::move(onStop));
}

} // namespace mis::platform
