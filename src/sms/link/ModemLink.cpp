// The link's own part: opening the port, the port's events (bytes, loss), the care of a lost
// link, and what the engine and the jobs ask of it. The engine, the jobs and the scheduler are
// the classes beside this file.
#include "sms/link/ModemLink.h"

#include "sms/link/LinkConstants.h"
#include "sms/modem/AsciiCase.h"

#include <QTimer>

namespace mis::sms {
using namespace linkdetail;

ModemLink::ModemLink(ServiceLog& log, Clock& clock, const ServiceTimings& timings, int maxParts,
                     std::unique_ptr<platform::SerialPort> port)
    : m_log(log), m_clock(clock), m_timings(timings), SMSPort(std::move(port)),
      m_timer(m_clock.createTimer([this] { onTimer(); })),
      m_dialogue(*this, m_reader, *m_timer, m_clock, m_timings.modemScale, m_timings.modemWaitScale),
      m_signalPoll(*this, m_timings.statusMs), m_store(*this), m_startUp(*this, m_store, m_signalPoll),
      m_send(*this, m_startUp, maxParts), m_idleCheck(*this, m_send),
      m_scheduler({m_startUp, m_store, m_signalPoll, m_send, m_idleCheck}, m_dialogue, m_clock, m_timings) {
    SMSPort->setReadyRead([this] { onBytes(); });
    SMSPort->setLost([this] { onPortLost(); });
}

ModemLink::~ModemLink() = default;

// ---- Opening ---------------------------------------------------------------------------------

void ModemLink::OpenModemPort(const TCommPort& commPort) {
    m_commPort = commPort;
    if (SMSPort->isOpen())
        SMSPort->close();
    m_timer->stop();
    enter(State::Closed);
    const std::string& port = m_commPort.port;
    if (port.size() <= 3) {
        m_log.severe(port + G("：未打开端口"));
        return;
    }
    m_device = platform::SerialPort::devicePath(gbkToUtf8(port));
    if (!SMSPort->open(m_device)) {
        m_log.severe(port + G("：打开失败"));
        return;
    }
    m_dialogue.portOpened();
    m_log.normal(port + G("：打开成功"));
    startDialogue(State::Initialising, m_startUp.steps([this](bool answered) {
                      if (answered)
                          m_log.normal(m_commPort.port + G("：初始化成功"));
                      else
                          m_log.severe(m_commPort.port + G("：初始化失败"));
                  }),
                  [this](Abort why) {
                      if (why == Abort::Silent) {
                          // As at any start-up: the modem is taken as it is; the idle watchdog
                          // finds out whether it comes to life.
                          m_log.severe(m_commPort.port + G("：初始化失败"));
                          enter(State::Ready);
                          setIdleTimer();
                      } else {
                          m_log.severe(m_commPort.port + G("：打开失败"));
                          linkLost(m_commPort.port + G("：端口已断开"));
                      }
                  });
}

// ---- Sending ---------------------------------------------------------------------------------

bool ModemLink::ready() const {
    return m_state == State::Ready && !m_send.owes();
}

void ModemLink::SendByModem(const std::string& destination, const std::string& text, HandOver handOver,
                            OutcomeHandler done) {
    m_send.owed();
    if (!ready() || m_send.stopping()) {
        done(Outcome::NotSent);
        return;
    }
    m_send.run(destination, text, std::move(handOver), std::move(done));
}

void ModemLink::setStopping(bool stopping) {
    m_send.setStopping(stopping);
}

// ---- Running jobs ------------------------------------------------------------------------------

void ModemLink::enter(State state) {
    m_state = state;
    if (state == State::Initialising || state == State::Busy || state == State::Recovering || state == m_settled)
        return;
    m_settled = state;
    if (m_onChange)
        m_onChange();
}

void ModemLink::startDialogue(State state, Steps steps, std::function<void(Abort)> onAbort) {
    enter(state);
    m_dialogue.start(std::move(steps), std::move(onAbort));
}

void ModemLink::runJob(Steps steps, std::function<void(Abort)> onAbort) {
    startDialogue(State::Busy, std::move(steps), [this, onAbort = std::move(onAbort)](Abort why) {
        if (onAbort)
            onAbort(why);
        lostInDialogue(why);
    });
}

void ModemLink::becomeReady() {
    enter(m_startUp.holdsSends() ? State::NotReady : State::Ready);
    m_dialogue.finished();
    runNext(false);
}

void ModemLink::runNext(bool timerFired) {
    if (m_state == State::Lost) {
        if (timerFired)
            tryReconnect();
        return;
    }
    if (m_state != State::Ready && m_state != State::NotReady)
        return; // a job runs
    if (m_scheduler.runNext(m_state == State::NotReady, timerFired))
        return;
    if (m_state == State::NotReady && !timerFired)
        m_timer->start(m_timings.linkRetryMs); // the next check
    else if (m_state == State::Ready)
        setIdleTimer();
}

void ModemLink::setIdleTimer() {
    m_timer->start(m_scheduler.idleTimerMs(m_reader.waitsForQuiet() ? std::optional<qint64>(m_lastBytesMs + kQuietMs)
                                                                    : std::nullopt));
}

// ---- Events ----------------------------------------------------------------------------------

void ModemLink::onBytes() {
    if (!SMSPort->isOpen())
        return;
    const std::string bytes = SMSPort->readAll();
    m_lastBytesMs = m_clock.nowMs();
    if (m_state == State::Lost)
        return; // what a lost device still delivers answers nothing
    // Every report these bytes complete goes to its handler (the spool) before the answers in
    // them are handled: an answer may end a send, whose outcome handler and warnings may wait on
    // the database, and a message that came with the answer must be safe first.
    std::vector<ModemEvent> events = m_reader.feed(bytes);
    for (const ModemEvent& e : events)
        if (e.kind == ModemEvent::Kind::Report)
            handle(e);
    for (const ModemEvent& e : events)
        if (e.kind != ModemEvent::Kind::Report)
            handle(e);
    if (m_state == State::Ready && m_reader.waitsForQuiet())
        setIdleTimer(); // the report ends when the modem falls quiet
}

void ModemLink::handle(const ModemEvent& e) {
    switch (e.kind) {
    case ModemEvent::Kind::Report:
        if (m_dialogue.awaitsStoreRead() &&
            (startsNoCase(e.item.mesg, "+CMGR:") || startsNoCase(e.item.mesg, "+CMGL:"))) {
            m_store.storedReport(e.item);
            return;
        }
        if (m_onReport)
            m_onReport(e.item);
        return;
    case ModemEvent::Kind::Notice:
    case ModemEvent::Kind::Stray:
        unsolicited(e);
        return;
    case ModemEvent::Kind::Prompt:
        m_dialogue.promptCame();
        return;
    case ModemEvent::Kind::Answer:
        if (!m_dialogue.awaitsResult())
            m_send.lateAnswerIn(e.answer);
        m_dialogue.answerCame(e.answer);
        return;
    }
}

void ModemLink::onTimer() {
    if (m_clock.nowMs() - m_lastBytesMs >= kQuietMs) {
        // A report still short of the length its header announced will not get more.
        for (const ModemEvent& e : m_reader.settle())
            handle(e);
    }
    if (m_dialogue.waiting()) {
        m_dialogue.deadline();
        return;
    }
    runNext(true);
}

void ModemLink::onPortLost() {
    if (!SMSPort->isOpen() || m_state == State::Lost)
        return;
    portGone();
}

void ModemLink::portGone() {
    if (m_state == State::Initialising || m_state == State::Busy || m_state == State::Recovering)
        m_dialogue.abort(Abort::PortGone);
    else
        linkLost(m_commPort.port + G("：端口已断开"));
}

bool ModemLink::write(const std::string& bytes) {
    // Handed over, not waited for: the deadline of the step that wrote them bounds their leaving
    // (Dialogue::deadline), so a wedged port holds up no other modem and no timer of this one.
    if (SMSPort->isOpen() && SMSPort->write(bytes))
        return true;
    portGone();
    return false;
}

bool ModemLink::portHoldsBytes() const {
    return SMSPort->isOpen() && SMSPort->bytesToWrite() > 0;
}

// ---- Loss and recovery -------------------------------------------------------------------------

void ModemLink::lostInDialogue(Abort why) {
    linkLost(m_commPort.port + (why == Abort::Silent ? G("：短信猫无应答") : G("：端口已断开")));
}

void ModemLink::linkLost(const std::string& warning) {
    if (m_state == State::Lost)
        return;
    m_state = State::Lost;
    m_signalPoll.forget();
    // Whatever the modem still says after a loss answers nothing of before.
    m_send.forgetOwed();
    m_timer->start(m_timings.linkRetryMs);
    // Closed from the event loop: this may run inside the port's own error event.
    QTimer::singleShot(0, &m_context, [this] {
        if (m_state == State::Lost && SMSPort->isOpen())
            SMSPort->close();
    });
    m_log.severe(warning);
    enter(State::Lost);
}

void ModemLink::tryReconnect() {
    if (SMSPort->isOpen())
        SMSPort->close();
    if (!SMSPort->open(m_device)) {
        m_timer->start(m_timings.linkRetryMs); // not back yet
        return;
    }
    m_dialogue.portOpened();
    m_send.forgetTextPending();
    auto stillLost = [this] {
        if (SMSPort->isOpen())
            SMSPort->close();
        enter(State::Lost);
        m_timer->start(m_timings.linkRetryMs);
    };
    // The same dialogue, and the same measure of success, as at start-up.
    startDialogue(State::Recovering, m_startUp.steps([this, stillLost](bool answered) {
                      if (answered) {
                          m_log.normal(m_commPort.port + G("：短信猫已恢复"));
                          return;
                      }
                      stillLost();
                  }),
                  [stillLost](Abort) { stillLost(); });
}

void ModemLink::frameRemaining() {
    // Complete reports are handed on as they come; what waits on the port comes now.
    onBytes();
}

} // namespace mis::sms
