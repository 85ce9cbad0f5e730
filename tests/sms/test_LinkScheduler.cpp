// The scheduler of the modem link alone: with several jobs due at once, the first command written
// shows which one it ran. The jobs are the link's own, over a host that records what is written;
// the clock never moves, so that no deadline comes in between.
#include "sms/link/Dialogue.h"
#include "sms/link/IdleCheckJob.h"
#include "sms/link/JobHost.h"
#include "sms/link/Scheduler.h"
#include "sms/link/SendJob.h"
#include "sms/link/SignalPollJob.h"
#include "sms/link/StartUpJob.h"
#include "sms/link/StoreReadJob.h"
#include "support/CoreApp.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mis::sms;

namespace {

class RecordingLink : public Dialogue::Host, public JobHost {
  public:
    explicit RecordingLink(const ServiceTimings& timings)
        : m_timings(timings), m_dialogue(*this, m_reader, *m_timer, m_clock, 1.0, 1.0),
          m_signal(*this, m_timings.statusMs), m_store(*this), m_startUp(*this, m_store, m_signal),
          m_send(*this, m_startUp, 5), m_idle(*this, m_send),
          m_scheduler({m_startUp, m_store, m_signal, m_send, m_idle}, m_dialogue, m_clock, m_timings) {}

    bool write(const std::string& bytes) override {
        written.push_back(bytes);
        return true;
    }
    bool portHoldsBytes() const override { return false; }
    void portGone() override {}
    void echoCameBack() override {}

    Dialogue& dialogue() override { return m_dialogue; }
    const TCommPort& commPort() const override { return m_commPort; }
    ServiceLog& log() override { return m_log; }
    mis::Clock& clock() override { return m_clock; }
    // The abort callback is dropped and the dialogue is started with empty options, which is
    // enough to capture the first command a job writes.
    void runJob(Steps steps, std::function<void(Abort)>) override { m_dialogue.start(std::move(steps), {}); }
    void becomeReady() override {}
    bool down() const override { return false; }

    std::vector<std::string> written;
    mis::test::VirtualClock m_clock;
    ServiceTimings m_timings;
    ModemReader m_reader;
    // The callback is empty and the virtual clock is never advanced, so this timer never fires
    // during a case.
    std::unique_ptr<mis::ClockTimer> m_timer = m_clock.createTimer([] {});
    TCommPort m_commPort{"COM7", ""};
    ServiceLog m_log{m_clock, [](const std::string&, const std::string&, const std::string&) {}};
    Dialogue m_dialogue;
    SignalPollJob m_signal;
    StoreReadJob m_store;
    StartUpJob m_startUp;
    SendJob m_send;
    IdleCheckJob m_idle;
    Scheduler m_scheduler;
};

// What is due, and the first bytes of the job the scheduler runs ("": none runs).
struct Case {
    const char* what;
    // The first five flags and quiet set up the jobs before the call; notReady and timerFired are
    // passed straight to runNext.
    bool restarted, listAll, notice, pollDue, signalDue, quiet, notReady, timerFired;
    const char* first;
};

TEST(LinkScheduler, RunsTheFirstJobDueInItsOrder) {
    mis::test::coreApp();
    const std::vector<Case> cases = {
        {"everything due", true, true, true, true, true, true, false, true, "\x1B"},
        {"store to list before a notice", false, true, true, true, true, true, false, true, "AT+CMGL=\"ALL\"\r\n"},
        {"a notice before the timer's jobs", false, false, true, true, true, true, false, true, "AT+CPMS=\"SM\"\r\n"},
        {"a notice without the timer", false, false, true, false, false, false, false, false, "AT+CPMS=\"SM\"\r\n"},
        {"the timer's jobs wait for the timer", false, false, false, true, true, true, false, false, ""},
        {"a modem that cannot send is only checked", false, false, false, true, true, true, true, true,
         "ATE0V1\r\n"},
        {"store poll before the signal", false, false, false, true, true, true, false, true, "AT+CMGL=\"ALL\"\r\n"},
        {"signal before the idle check", false, false, false, false, true, true, false, true, "AT+CSQ\r\n"},
        {"idle check of a quiet modem", false, false, false, false, false, true, false, true, "AT\r\n"},
        {"nothing due", false, false, false, false, false, false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceTimings timings;
        // A zero idle limit makes the idle check due at once; ten minutes keeps it from coming
        // due.
        timings.modemIdleMs = c.quiet ? 0 : 600000;
        RecordingLink link(timings);
        if (!c.signalDue) {
            // Running the poll records that the signal was just asked, so it is no longer due;
            // clearing `written` drops that poll's command so that only what runNext writes is
            // checked.
            link.m_signal.run(); // asked just now
            link.written.clear();
        }
        if (c.restarted)
            link.m_startUp.restarted();
        if (c.listAll)
            link.m_store.listAll();
        if (c.notice)
            link.m_store.noticed({"SM", 3});
        if (c.pollDue)
            link.m_store.setPolled(true);
        const bool ran = link.m_scheduler.runNext(c.notReady, c.timerFired);
        // runNext reports true exactly when some job ran, which is when a first command is
        // expected.
        EXPECT_EQ(ran, std::string(c.first) != "");
        EXPECT_EQ(link.written.empty() ? std::string() : link.written.front(), c.first);
    }
}

} // namespace
