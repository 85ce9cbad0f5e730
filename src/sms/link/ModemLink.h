#pragma once
#include "platform/SerialPort.h"
#include "shared/Clock.h"
#include "sms/ServiceLog.h"
#include "sms/ServiceTimings.h"
#include "sms/link/Dialogue.h"
#include "sms/link/IdleCheckJob.h"
#include "sms/link/JobHost.h"
#include "sms/link/Scheduler.h"
#include "sms/link/SendJob.h"
#include "sms/link/SignalPollJob.h"
#include "sms/link/StartUpJob.h"
#include "sms/link/StoreReadJob.h"
#include "sms/modem/AtAnswer.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/GlobePas.h"
#include "sms/modem/ModemReader.h"
#include "sms/modem/RecvItem.h"
#include "sms/modem/StoreListing.h"

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mis::sms {

// The GSM modem of the service: the serial port, the one reader of everything it sends, the AT
// dialogue of 3GPP TS 27.005 that opens the modem and sends messages, and the care of a link
// that is lost. The states, the jobs and the scheduler are drawn in ModemLink.md beside this
// file.
//
// Nothing here waits inside a call. The link is a state machine driven by two kinds of events:
// bytes from the port (each line classified once by the reader) and its one timer (the deadline
// of the answer in hand, a prescribed pause, the next job due, the next try at a lost modem).
// A write hands its bytes to the port and returns; the deadline of the step that wrote them
// bounds their leaving. The work is split into classes, each with its own state:
//   Dialogue          the engine: steps, the one awaited answer, deadlines, resync and retry,
//                     the generation guard
//   StartUpJob        start-up dialogue and readiness (SIM, network)
//   SendJob           a send: format switch, parts, the late answer owed
//   StoreReadJob      reading and emptying the modem's message store
//   SignalPollJob     signal, registration, operator
//   IdleCheckJob      whether an idle modem still answers (and is back in text format)
//   Scheduler         what runs next, in one stated order
// A job asks of the link only what JobHost offers. The link itself (ModemLink.cpp) opens the
// port, takes its events, and cares for a lost link; Unsolicited.cpp routes the lines nobody
// asked for by one table of prefixes.
class ModemLink : private Dialogue::Host, private JobHost {
  public:
    enum class State {
        Closed,       // never opened, or the port could not be opened
        Initialising, // the start-up dialogue runs
        Ready,        // idle: a send may start
        Busy,         // a send, or a check of an idle modem, runs
        NotReady,     // the modem answers but cannot send (SIM, network): rows wait; checked again
        Lost,         // the port went away or the modem fell silent; tried again on the timer
        Recovering,   // the port is open again and the start-up dialogue runs
    };
    // What became of a message handed to SendByModem (Sent, Failed, NotSent, Unknown).
    using Outcome = SendJob::Outcome;
    using ReportHandler = std::function<void(const RecvItem&)>;
    using OutcomeHandler = SendJob::OutcomeHandler;
    // Runs once, just before the message is handed over for good: after the prompt of its first
    // part, before that PDU and its Ctrl-Z are written (nothing leaves the modem before). false:
    // the PDU is not written, the prompt is cancelled with ESC and the send ends NotSent.
    using HandOver = SendJob::HandOver;

    ModemLink(ServiceLog& log, Clock& clock, const ServiceTimings& timings, int maxParts,
              std::unique_ptr<platform::SerialPort> port = platform::SerialPort::create());
    ~ModemLink() override;
    ModemLink(const ModemLink&) = delete;
    ModemLink& operator=(const ModemLink&) = delete;

    // Every incoming report, as soon as its last line has arrived.
    void setReportHandler(ReportHandler handler) { m_onReport = std::move(handler); }
    // Every received message read from the modem's store (+CMGR, +CMGL). The handler says
    // whether the report is kept durably: only then is the message deleted from the store.
    using StoredReportHandler = std::function<bool(const RecvItem&)>;
    void setStoredReportHandler(StoredReportHandler handler) { m_store.setHandler(std::move(handler)); }

    // Runs each time the link settles in another of Ready, NotReady, Lost and Closed: a start-up
    // ended (answered or not), the modem lost (after its warning), back, able to send or not. A
    // dialogue in hand (Initialising, Busy, Recovering) settles nothing, so a send or a failed
    // try at a lost modem says nothing. It runs inside the link's events: it posts, never waits.
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }

    // Opens the port and starts the start-up dialogue; says how it went in the service's
    // warnings. From then on a lost port is brought back.
    void OpenModemPort(const TCommPort& commPort);

    // Starts sending one message in PDU format (in parts over 70 characters, at most maxParts).
    // Only when ready(). handOver (none: nothing to note) runs just before the first PDU is
    // written. done runs once, as soon as the modem has answered (or the port went away); the
    // link then switches the modem back to text format before it is ready again. A destination
    // no PDU can carry (see BuildSubmitPdu) fails at once, with a warning, and nothing reaches
    // the modem.
    void SendByModem(const std::string& destination, const std::string& text, HandOver handOver,
                     OutcomeHandler done);

    // The longest wait for the network's answer to one message (or part).
    static constexpr qint64 kResultLimitMs = 130000;

  private:
    // The switch to PDU format, every answer at its last moment: three tries of five commands,
    // 3 s each, and their pauses; then the pause before the first part.
    static constexpr qint64 kSwitchLongestMs = 3 * 5 * (3000 + 100) + 100;
    // One part: the pause after its AT+CMGS line, its prompt, the pause before the PDU and the
    // network's answer.
    static constexpr qint64 kPartLongestMs = 1100 + 4000 + 100 + kResultLimitMs;

  public:
    // The longest a send of that many parts takes until its outcome, every answer at its last
    // moment (the switch back to text format follows the outcome). Leases are sized on it.
    static constexpr qint64 longestSendMs(int parts) {
        return kSwitchLongestMs + static_cast<qint64>(parts < 1 ? 1 : parts) * kPartLongestMs;
    }
    // The longest a send keeps a stop waiting: the switch and the part in hand. A stop waits for
    // no further part.
    static constexpr qint64 kLongestSendMs = kSwitchLongestMs + kPartLongestMs;

    // Ready for a send: idle, and no answer to a send given up may still come.
    bool ready() const;
    bool lost() const { return m_state == State::Lost || m_state == State::Recovering; }
    State state() const { return m_state; }
    // The last of Ready, NotReady, Lost and Closed entered: what a Busy link goes back to.
    State settledState() const { return m_settled; }

    // What the modem last said of the network (3GPP TS 27.007 8.5, 7.2, 7.3). Asked while the
    // link is idle, never inside a send: after the start-up dialogue, then once per the
    // timings' statusMs.
    using Signal = SignalPollJob::Signal;
    const Signal& signal() const { return m_signalPoll.signal(); }
    const std::string& portName() const { return m_commPort.port; }

    // A stop is coming: a message whose AT+CMGS line has not been written yet ends NotSent at
    // once (nothing of it reached the modem); one in parts ends after the part in hand.
    void setStopping(bool stopping);

    // At the end of the service: hands on every report whose bytes are waiting on the port.
    void frameRemaining();

  private:
    using Step = Dialogue::Step;
    using Steps = Dialogue::Steps;
    using Abort = Dialogue::Abort;

    // What the engine asks of the link.
    bool write(const std::string& bytes) override;
    bool portHoldsBytes() const override;
    void portGone() override;
    void echoCameBack() override;
    // What a job asks of the link.
    Dialogue& dialogue() override { return m_dialogue; }
    const TCommPort& commPort() const override { return m_commPort; }
    ServiceLog& log() override { return m_log; }
    Clock& clock() override { return m_clock; }
    void runJob(Steps steps, std::function<void(Abort)> onAbort) override;
    void becomeReady() override;
    bool down() const override { return m_state == State::Lost || m_state == State::Closed; }

    // The one place the state changes: tells the change handler when the link settles anew.
    void enter(State state);
    void startDialogue(State state, Steps steps, std::function<void(Abort)> onAbort);
    // Runs the next job (Scheduler), or arms the timer: the next job due, the next check of a
    // modem that cannot send, the next try at a lost one. timerFired: the timer came, not the end
    // of a job or a notice.
    void runNext(bool timerFired);
    // The timer of an idle link: the next job due, or the end of a report waiting for quiet.
    void setIdleTimer();

    // ---- Lines nobody asked for (Unsolicited.cpp) ----
    void unsolicited(const ModemEvent& e);
    void storeNotice(const std::string& line);
    void modemRestarted(const std::string& sign);
    void lateAnswerLine(const std::string& line);
    void unframedHeader(const std::string& line);
    bool owed();

    // ---- The port, loss and recovery (ModemLink.cpp) ----
    void onBytes();
    void onTimer();
    void onPortLost();
    void handle(const ModemEvent& e);
    void linkLost(const std::string& warning);
    // A dialogue of a link that was up ended because the port went or the modem fell silent.
    void lostInDialogue(Abort why);
    void tryReconnect();

    ServiceLog& m_log;
    Clock& m_clock;
    const ServiceTimings m_timings;
    std::unique_ptr<platform::SerialPort> SMSPort;
    ModemReader m_reader;
    std::unique_ptr<ClockTimer> m_timer; // the one timer; what it means depends on the state
    QObject m_context;                   // for closing the port from the event loop
    ReportHandler m_onReport;
    std::function<void()> m_onChange;

    TCommPort m_commPort;
    std::string m_device;
    State m_state = State::Closed;
    State m_settled = State::Closed; // the last of Ready, NotReady, Lost, Closed entered
    qint64 m_lastBytesMs = 0; // when the port last delivered bytes

    Dialogue m_dialogue;
    // Each job is made after the jobs it asks.
    SignalPollJob m_signalPoll;
    StoreReadJob m_store;
    StartUpJob m_startUp;
    SendJob m_send;
    IdleCheckJob m_idleCheck;
    Scheduler m_scheduler;
};

} // namespace mis::sms
