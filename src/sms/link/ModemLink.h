#pragma once
#include "platform/SerialPort.h"
#include "shared/Clock.h"
#include "sms/ServiceLog.h"
#include "sms/ServiceTimings.h"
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
// bounds their leaving. The work is split by file:
//   Dialogue.cpp      the engine: steps, the one awaited answer, deadlines, resync and retry,
//                     the generation guard
//   StartUpJob.cpp    start-up dialogue and readiness (SIM, network)
//   SendJob.cpp       a send: format switch, parts, the late answer owed
//   StoreReadJob.cpp  reading and emptying the modem's message store
//   SignalPollJob.cpp signal, registration, operator
//   IdleCheckJob.cpp  whether an idle modem still answers (and is back in text format)
//   Scheduler.cpp     what runs next, in one stated order
//   Unsolicited.cpp   lines nobody asked for, routed by one table of prefixes
//   ModemLink.cpp     opening, the port's events, loss and recovery
class ModemLink {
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
    // What became of a message handed to SendByModem.
    enum class Outcome {
        Sent,    // the modem took every part ("+CMGS:" and "OK")
        Failed,  // the modem refused it or did not answer: it did not go
        NotSent, // nothing of it left: its first PDU was never closed with Ctrl-Z (the port went
                 // away before, a stop came, or the hand-over hook said no)
        Unknown, // cut short after it was handed over (its first PDU written): it may have gone
    };
    using ReportHandler = std::function<void(const RecvItem&)>;
    using OutcomeHandler = std::function<void(Outcome)>;
    // Runs once, just before the message is handed over for good: after the prompt of its first
    // part, before that PDU and its Ctrl-Z are written (nothing leaves the modem before). false:
    // the PDU is not written, the prompt is cancelled with ESC and the send ends NotSent.
    using HandOver = std::function<bool()>;

    ModemLink(ServiceLog& log, Clock& clock, const ServiceTimings& timings, int maxParts,
              std::unique_ptr<platform::SerialPort> port = platform::SerialPort::create());
    ~ModemLink();
    ModemLink(const ModemLink&) = delete;
    ModemLink& operator=(const ModemLink&) = delete;

    // Every incoming report, as soon as its last line has arrived.
    void setReportHandler(ReportHandler handler) { m_onReport = std::move(handler); }
    // Every received message read from the modem's store (+CMGR, +CMGL). The handler says
    // whether the report is kept durably: only then is the message deleted from the store.
    using StoredReportHandler = std::function<bool(const RecvItem&)>;
    void setStoredReportHandler(StoredReportHandler handler) { m_onStoredReport = std::move(handler); }

    // Runs each time the link is lost (once per loss, after its warning).
    void setLostHandler(std::function<void()> handler) { m_onLost = std::move(handler); }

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

    // What the modem last said of the network (3GPP TS 27.007 8.5, 7.2, 7.3). Asked while the
    // link is idle, never inside a send: after the start-up dialogue, then once per the
    // timings' statusMs.
    struct Signal {
        std::optional<int> rssi;         // <rssi> of +CSQ, 0 .. 31; nullopt: unknown (99, no answer)
        std::optional<int> registration; // <stat> of +CREG
        std::string operatorName;        // <oper> of +COPS, as the modem gives it
        bool operator==(const Signal&) const = default;
    };
    const Signal& signal() const { return m_signal; }
    const std::string& portName() const { return m_commPort.port; }

    // A stop is coming: a message whose AT+CMGS line has not been written yet ends NotSent at
    // once (nothing of it reached the modem); one in parts ends after the part in hand.
    void setStopping(bool stopping);

    // At the end of the service: hands on every report whose bytes are waiting on the port.
    void frameRemaining();

  private:
    // ---- The dialogue engine (Dialogue.cpp) ----
    // One step of a dialogue.
    struct Step {
        enum class Kind {
            Command,     // write an AT command and wait for its final result
            Escape,      // write ESC and wait a little for an answer, which may not come
            Pause,       // a prescribed pause
            CmgsLine,    // write "AT+CMGS=<n>" LF; what answers it is kept for AwaitPrompt
            AwaitPrompt, // wait for the "> " prompt (or the refusal) of the CmgsLine
            Pdu,         // write the PDU and Ctrl-Z, wait for "+CMGS:" and the final result
            Call,        // decide what comes next
        };
        Kind kind = Kind::Call;
        std::string text;
        qint64 ms = 0;          // limit of a wait, length of a pause
        bool resync = false;    // the "AT+CMGF?" that finds where the modem's answers stand
        bool storeRead = false; // AT+CMGR or AT+CMGL: the reports before its answer are read messages
        bool retried = false;   // a command given again after its answer went missing
        bool handOver = false;  // the first PDU of a message: writing it hands the message over
        std::function<void(const std::optional<AtAnswer>&)> onAnswer;
        std::function<void()> call;
    };
    using Steps = std::deque<Step>;
    // How a dialogue ends when the port or the modem went away in the middle.
    enum class Abort { PortGone, Silent };

    void startDialogue(State state, Steps steps, std::function<void(Abort)> onAbort);
    // Puts steps in front of the rest of the dialogue in hand (what a step decides comes next).
    void insertNext(Steps steps);
    void runSteps();
    void abortDialogue(Abort why);
    // The "> " prompt of the CmgsLine, and a final result: the answer the dialogue may await.
    void promptCame();
    void answerCame(const AtAnswer& answer);
    // The timer, while a step is awaited: its deadline or the end of its pause.
    void stepDeadline();

    static Step command(std::string text, qint64 limitMs,
                        std::function<void(const std::optional<AtAnswer>&)> then = {});
    Step pause(qint64 ms) const;
    static Step call(std::function<void()> fn);
    // ESC: ends PDU entry without sending (3GPP TS 27.005 3.5.1), or is nothing.
    static Step escape();
    Step resyncStep(int attempt);

    // ---- Start-up and readiness (StartUpJob.cpp) ----
    // The start-up dialogue: ESC, every start-up command, the service centre, then the readiness
    // check. done(answered): the modem answered at least one of them.
    Steps startUpSteps(std::function<void(bool)> done);
    // The start-up dialogue again, for a modem that restarted.
    void startUpAgain();
    // A command of the start-up dialogue: given once more when the modem refuses it.
    Step startUpCommand(std::string text, std::function<void(const std::optional<AtAnswer>&)> then);
    // The routing of new messages (AT+CNMI): to the store, else to the line, else the store is
    // polled; note sees every answer.
    Step routingCommand(std::string_view routing, std::function<void(const std::optional<AtAnswer>&)> note);
    // Asks the SIM (AT+CPIN?) and the network (AT+CREG?) whether a message can go; done(reason)
    // with the reason (GBK) when it cannot.
    void appendReadinessCheck(Steps& steps, std::function<void(std::optional<std::string>)> done);
    // Ready, or NotReady for reason (bySend: a refusal of a send, which no check can see end).
    void settleReadiness(std::optional<std::string> reason, bool bySend);
    // The check of a modem that could not send: the start-up settings again, then readiness.
    void checkReadiness();
    void canSendAgain();

    // ---- Sending (SendJob.cpp) ----
    // The format switch ("0" PDU, "1" text), tried up to three times while the modem answers
    // but refuses; done(switched).
    void appendFormatSwitch(Steps& steps, const std::string& format, std::function<void(bool)> done,
                            int attempt = 0);
    void appendPart(Steps& steps, size_t index);
    void decideSend(Outcome outcome);
    // Whether the first PDU may be written now (no stop, the hook agrees); notes it handed over.
    bool handOverNow();
    // Whether an answer is still owed; forgets it once its wait has ended.
    bool owed();
    void lateAnswer(const std::string& line);

    // ---- The modem's message store (StoreReadJob.cpp) ----
    void startStoreRead();
    // A read of the store (AT+CMGL, AT+CMGR) and the deletes of what was kept; listedAgain: the
    // dialogue has listed the store again after a delete went unanswered.
    void appendStoreRead(Steps& steps, const std::string& command, int index, std::shared_ptr<bool> listedAgain);
    void appendStoreList(Steps& steps, std::shared_ptr<bool> listedAgain);
    // Deletes the messages kept, one after the other, in front of the dialogue's next steps.
    void appendDeletes(std::deque<int> indexes, std::shared_ptr<bool> listedAgain);
    void storedReport(const RecvItem& item);

    // ---- Signal (SignalPollJob.cpp) and idle check (IdleCheckJob.cpp) ----
    void askSignal();
    void checkIdleModem();

    // ---- The scheduler (Scheduler.cpp) ----
    enum class Job { None, StartUpAgain, StoreList, StoreRead, Readiness, SignalPoll, IdleCheck, Reconnect };
    // What runs next, in the one stated order; timerFired: the link's timer came, not the end of
    // a job or a notice.
    Job nextJob(bool timerFired);
    // Runs the next job, or arms the timer for the earliest one due.
    void runNext(bool timerFired);
    // The end of a job: the link is idle again (Ready, or NotReady while sends are held).
    void becomeReady();
    // The timer of an idle link: the next job due, or the end of a report waiting for quiet.
    void setIdleTimer();

    // ---- Lines nobody asked for (Unsolicited.cpp) ----
    void unsolicited(const ModemEvent& e);
    void storeNotice(const std::string& line);
    void modemRestarted(const std::string& sign);
    void lateAnswerLine(const std::string& line);
    void unframedHeader(const std::string& line);

    // ---- The port, loss and recovery (ModemLink.cpp) ----
    void onBytes();
    void onTimer();
    void onPortLost();
    void handle(const ModemEvent& e);
    void linkLost(const std::string& warning);
    // A dialogue of a link that was up ended because the port went or the modem fell silent.
    void lostInDialogue(Abort why);
    void tryReconnect();
    // Hands bytes to the port; it does not wait for them to leave. The step's deadline bounds
    // that: a port still holding bytes then has stopped taking them and is lost.
    bool write(const std::string& bytes);
    void portGone();
    qint64 scaled(qint64 ms) const;

    ServiceLog& m_log;
    Clock& m_clock;
    const ServiceTimings m_timings;
    const int m_maxParts;
    std::unique_ptr<platform::SerialPort> SMSPort;
    ModemReader m_reader;
    std::unique_ptr<ClockTimer> m_timer; // the one timer; what it means depends on the state
    QObject m_context;                   // for closing the port from the event loop
    ReportHandler m_onReport;
    StoredReportHandler m_onStoredReport;
    std::function<void()> m_onLost;

    TCommPort m_commPort;
    std::string m_device;
    State m_state = State::Closed;

    // The dialogue in hand (the engine).
    Steps m_steps;
    std::optional<Step> m_waiting; // the step whose answer or pause end is awaited
    std::function<void(Abort)> m_onAbort;
    quint64 m_generation = 0;             // counts dialogues started and aborted: a step of an old one stops
    std::optional<AtAnswer> m_cmgsAnswer; // what answered the CmgsLine before the prompt wait
    bool m_prompted = false;              // the prompt of the CmgsLine has come
    bool m_uncertain = false; // an answer did not come in time: the next command resynchronises first
    int m_format = 1;         // 0 PDU, 1 text: the last format the modem took
    bool m_echoAsked = false; // ATE0 was answered OK since the last start-up
    bool m_echoOff = false;   // and an answer without echo followed: an echo now means a reset
    qint64 m_lastAnswerMs = 0; // when the modem last answered
    qint64 m_lastBytesMs = 0;  // when the port last delivered bytes

    // The send in hand (the send job).
    struct Send {
        std::string destination, text;
        std::vector<std::string> pdus;
        HandOver handOver;
        OutcomeHandler done;
        bool lineWritten = false; // its first AT+CMGS line has been written
        bool handedOver = false;  // its hook ran and its first PDU with Ctrl-Z was written
        bool decided = false;
    };
    std::optional<Send> m_send;
    // A send given up whose answer may still come, until untilMs.
    struct Owed {
        std::string text;
        qint64 untilMs = 0;
        bool sawCmgs = false;
    };
    std::optional<Owed> m_owed;
    bool m_stopping = false;
    std::optional<std::string> m_sendTrouble; // the send in hand was refused for the modem's reason
    std::optional<AtAnswer> m_formatRefusal;  // the last refusal of a format switch
    int m_concatReference = 0;                // of the last message sent in parts, 1 .. 255
    bool m_textPending = false; // the switch back to text format did not get through (idle check)

    // Readiness (the start-up job): why the modem cannot send (GBK), while it cannot: warned once.
    std::optional<std::string> m_notReady;
    bool m_notReadyBySend = false;
    bool m_holdSends = false; // the link rests NotReady rather than Ready
    bool m_reinit = false;    // the modem restarted: the start-up dialogue again
    // The AT+CNMI the modem last took, given again with every format switch.
    std::string_view m_routing = at::kStoreRouting;

    // The modem's message store (3GPP TS 27.005 3.4.1, 3.4.2). Messages land there when the
    // modem has been reset (it forgot AT+CNMI), refuses the routing asked for, or always stores.
    std::deque<StoredNotice> m_toRead; // noticed by +CMTI
    bool m_listStore = false;          // list and read the whole store
    bool m_pollStore = false;          // AT+CNMI was refused: the store is listed every so often
    qint64 m_nextPollMs = 0;
    std::optional<std::string> m_memory; // the store AT+CMGR and AT+CMGD read, once selected
    int m_readIndex = 0;                 // of the AT+CMGR in hand
    std::vector<int> m_readKept;         // messages read and kept, to delete

    Signal m_signal;
    qint64 m_nextSignalMs = 0; // when an idle modem is asked for its signal next
};

} // namespace mis::sms
