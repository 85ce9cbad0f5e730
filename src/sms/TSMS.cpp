#include "sms/TSMS.h"

#include "platform/StopSignal.h"
#include "shared/Gbk.h"
#include "sms/DestinationNumber.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace mis::sms {
namespace {

std::string G(const char* utf8) {
    return utf8ToGbk(utf8);
}

const std::string& sentOk() {
    static const std::string s = G("发送成功");
    return s;
}

const std::string& sentFailed() {
    static const std::string s = G("发送失败");
    return s;
}

} // namespace

TSMS::TSMS(SmsStore& store, Clock& clock, ServiceTimings timings, ServiceOptions options,
           std::unique_ptr<platform::SerialPort> port)
    : m_store(store), m_clock(clock), m_timings(timings),
      m_log(clock, [this](const std::string& level, const std::string& message,
                          const std::string& time) { m_store.insertWarning(level, message, time); }),
      m_link(m_log, clock, m_timings, options.maxParts, std::move(port)),
      m_inbound(m_log, m_store,
                options.spoolPath.empty() ? ServiceOptions::fromEnvironment().spoolPath : options.spoolPath,
                m_timings.dealMs),
      m_httpTransport(m_config, timings.httpConnectMs, timings.httpTotalMs), m_modemTransport(m_link),
      m_journal(options.journalPath.empty() ? ServiceOptions::fromEnvironment().journalPath
                                            : options.journalPath),
      m_leaseHolder(options.leaseHolder.empty() ? QSysInfo::machineHostName().toStdString() + ":" +
                                                      std::to_string(QCoreApplication::applicationPid())
                                                : options.leaseHolder) {
    m_link.setReportHandler([this](const RecvItem& item) { m_inbound.spoolReport(item); });
    m_link.setStoredReportHandler([this](const RecvItem& item) { return m_inbound.spoolStored(item); });
    try {
        // What an earlier run sent and did not store yet is stored by the first pass.
        m_journal.open();
    } catch (const std::exception& e) {
        m_log.reportFailure("OutgoingJournal", e.what());
    }

    Timer1 = m_clock.createTimer([this] { Timer1Timer(); });
    Timer_Send = m_clock.createTimer([this] { Timer_SendTimer(); });
    m_rowTimer = m_clock.createTimer([this] { nextRow(); });
    // Timer1 counts from the module's creation (as the inbound queue does); Timer_Send from
    // ServiceStart.
    Timer1->start(m_timings.configLoadMs);
}

TSMS::~TSMS() {
    ServiceDestroy();
}

void TSMS::ServiceStart() {
    m_running = true;
    m_link.setStopping(false);
    Timer_Send->start(m_timings.firstPassMs);
}

void TSMS::ServiceStop() {
    m_log.normal(G("[Vesparin] 短信服务器停止提供服务。"));
    m_running = false;
    m_link.setStopping(true);
    Timer_Send->stop();
}

void TSMS::ServiceDestroy() {
    // Complete reports still waiting on the port are kept for the next start, with whatever
    // else is not stored yet.
    m_link.frameRemaining();
    m_inbound.discard();
}

void TSMS::whenIdle(std::function<void()> then) {
    if (!m_sending) {
        then();
        return;
    }
    m_whenIdle.push_back(std::move(then));
}

void TSMS::sendIdle() {
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_whenIdle);
    for (auto& f : waiting)
        f();
}

bool TSMS::modemSelected() const {
    static const std::string modem = G("短信猫");
    return m_config.SMSType == modem;
}

Transport& TSMS::transport() {
    return modemSelected() ? static_cast<Transport&>(m_modemTransport) : m_httpTransport;
}

void TSMS::Timer1Timer() {
    try {
        std::vector<SmsConfig> rows = m_store.loadConfigRows();
        m_config = rows.empty() ? SmsConfig{} : rows.front();
        m_configLoaded = true;
        m_log.succeeded("Timer1Timer");
    } catch (const std::exception& e) {
        // Without a configuration every message would go to an empty gateway address and be
        // marked failed; try again later, and send nothing until then.
        m_log.reportFailure("Timer1Timer", e.what());
        Timer1->start(m_timings.configLoadMs);
        return;
    }
    if (modemSelected())
        m_link.OpenModemPort({m_config.CommPort, m_config.SMSCenter});
}

void TSMS::Timer_SendTimer() {
    m_log.retryKept();
    if (!m_running || !m_configLoaded || platform::StopSignal::requested()) {
        endPass();
        return;
    }
    // Outcomes first: a row whose outcome the database has not taken is never fetched as due.
    if (!storeJournalled()) {
        endPass();
        return;
    }
    // While the modem is away or busy every row stays due.
    Transport& t = transport();
    if (t.away() || !t.ready()) {
        endPass();
        return;
    }
    try {
        std::vector<QueuedMessage> rows = m_store.dueRows(m_clock.localText());
        m_log.succeeded("Timer_SendTimer");
        m_rows.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    } catch (const std::exception& e) {
        m_log.reportFailure("Timer_SendTimer", e.what());
        endPass();
        return;
    }
    nextRow();
}

void TSMS::endPass() {
    m_rows.clear();
    // The next pass counts from the end of this one; passes go on ticking after a stop and do
    // nothing.
    if (m_running)
        Timer_Send->start(m_timings.passMs);
}

void TSMS::nextRow() {
    // A stop ends the pass after the row in hand; the rest stay due for the next start.
    if (m_rows.empty() || !m_running || platform::StopSignal::requested()) {
        endPass();
        return;
    }
    Transport& t = transport();
    if (t.away()) {
        endPass();
        return;
    }
    if (!t.ready()) {
        // The modem is still switching back to text format after the last row.
        m_rowTimer->start(m_timings.passMs);
        return;
    }
    const QueuedMessage row = m_rows.front();
    m_rows.pop_front();
    if (m_journal.find(row.id)) {
        // Its outcome waits in the journal for the database: it went already.
        nextRow();
        return;
    }
    if (!takeLease(row)) {
        nextRow();
        return;
    }
    try {
        m_journal.noteSending(row.id, m_clock.localText());
    } catch (const std::exception& e) {
        // Without its note a row could be sent twice after a crash: it waits for a disk that
        // takes it.
        m_log.reportFailure("OutgoingJournal", e.what());
        releaseLease(row);
        endPass();
        return;
    }
    m_log.succeeded("OutgoingJournal");
    m_sending = true;
    // A number the network cannot take goes to nobody, or to someone else: neither the modem
    // nor the gateway gets it. Either gets the number in its normal form.
    const DestinationNumber number = DestinationNumber::parse(row.destination);
    if (!number.valid()) {
        m_log.severe(G("短信[") + row.text + G("]未发送：号码[") + row.destination + G("]无效：") +
                     number.problem());
        onOutcome(row, Transport::Outcome::Failed);
        return;
    }
    t.send(number.number(), row.text, [this, row](Transport::Outcome outcome) { onOutcome(row, outcome); });
}

bool TSMS::takeLease(const QueuedMessage& row) {
    Lease lease;
    try {
        lease = m_store.leaseRow(row.id, m_leaseHolder, kLeaseSeconds);
    } catch (const std::exception& e) {
        // Without its lease another service could send it too: it stays due.
        m_log.reportFailure("leaseRow", e.what());
        return false;
    }
    m_log.succeeded("leaseRow");
    if (lease == Lease::Abandoned) {
        // The service that held it stopped during the send: the message may have gone out. It
        // is recorded failed and never sent again silently, as the journal does after a crash.
        try {
            m_store.storeSendResult(row.id, m_clock.localText(), sentFailed());
            m_log.severe(G("另一短信服务发送此短信时停止，结果未知，可能已发出，记为发送失败：编号") +
                         std::to_string(row.id) + G("：") + row.destination);
        } catch (const std::exception& e) {
            m_log.reportFailure("storeSendResult", e.what());
        }
    }
    return lease == Lease::Taken;
}

void TSMS::releaseLease(const QueuedMessage& row) {
    try {
        m_store.releaseLease(row.id, m_leaseHolder);
    } catch (const std::exception& e) {
        // It runs out by itself; the row is then taken for one that may have gone out.
        m_log.reportFailure("releaseLease", e.what());
    }
}

void TSMS::onOutcome(const QueuedMessage& row, Transport::Outcome outcome) {
    m_sending = false;
    if (outcome == Transport::Outcome::NotSent) {
        // Nothing left: the row stays due, and the journal has nothing to tell.
        try {
            m_journal.noteStored(row.id);
        } catch (const std::exception& e) {
            m_log.reportFailure("OutgoingJournal", e.what());
        }
        releaseLease(row);
        sendIdle();
        endPass();
        return;
    }
    const std::string now = m_clock.localText();
    const bool sent = outcome == Transport::Outcome::Sent;
    std::string detail;
    if (outcome == Transport::Outcome::Unknown) {
        detail = G("发送中断，短信可能已发出：") + row.destination + G("：") + row.text;
        m_log.severe(detail);
    }
    try {
        m_journal.noteOutcome(
            row.id, sent ? OutgoingJournal::Outcome::Sent : OutgoingJournal::Outcome::Failed, now, detail);
    } catch (const std::exception& e) {
        m_log.reportFailure("OutgoingJournal", e.what());
    }
    try {
        m_store.storeSendResult(row.id, now, sent ? sentOk() : sentFailed());
        m_journal.noteStored(row.id);
        m_log.succeeded("storeSendResult");
    } catch (const std::exception& e) {
        // The journal holds the outcome; the next pass stores it before it fetches a row.
        m_log.reportFailure("storeSendResult", e.what());
    }
    sendIdle();
    if (!m_running || platform::StopSignal::requested()) {
        endPass();
        return;
    }
    m_rowTimer->start(m_timings.rowPauseMs);
}

bool TSMS::storeJournalled() {
    // A copy: storing an entry takes it out of the journal.
    const std::vector<OutgoingJournal::Entry> entries = m_journal.pending();
    for (const OutgoingJournal::Entry& e : entries) {
        try {
            if (!e.outcome) {
                // The service ended inside the dialogue: the message may have gone out. It is
                // recorded failed and never sent again silently.
                m_store.storeSendResult(e.rowId, e.startedAt, sentFailed());
                m_log.severe(G("短信服务上次停止时正在发送此短信，结果未知，可能已发出，记为发送失败：编号") +
                             std::to_string(e.rowId));
            } else {
                m_store.storeSendResult(e.rowId, e.decidedAt,
                                        *e.outcome == OutgoingJournal::Outcome::Sent ? sentOk()
                                                                                     : sentFailed());
            }
            m_journal.noteStored(e.rowId);
        } catch (const std::exception& ex) {
            m_log.reportFailure("storeSendResult", ex.what());
            return false;
        }
    }
    return true;
}

} // namespace mis::sms
