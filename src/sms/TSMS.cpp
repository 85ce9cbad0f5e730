#include "sms/TSMS.h"

#include "platform/StopSignal.h"
#include "shared/Gbk.h"
#include "sms/DestinationNumber.h"
#include "sms/modem/AsciiCase.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>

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

namespace {

// The port given to the constructor for the first modem, then the system's own.
struct FirstPortThenSystem {
    std::shared_ptr<std::unique_ptr<platform::SerialPort>> first;
    std::unique_ptr<platform::SerialPort> operator()(const std::string&) const {
        if (first && *first)
            return std::move(*first);
        return platform::SerialPort::create();
    }
};

// The same in every run of one installation's service, and different for two services on one
// machine (each has a journal of its own).
std::string defaultName(const std::string& host, const std::string& journalPath) {
    const QByteArray path = QFileInfo(QString::fromStdString(journalPath)).absoluteFilePath().toUtf8();
    return host + ":" +
           QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(8).toStdString();
}

// The service's name and a number drawn for this run: two services never share it, whatever
// their host names, folders and files (cloned machines included).
std::string runHolder(const std::string& name) {
    const quint64 draw = QRandomGenerator::system()->generate64();
    return name + "/" + QByteArray::number(draw, 16).rightJustified(16, '0').toStdString();
}

int leaseSeconds(int maxParts) {
    // Every part at its longest, and a minute besides for the statements around the send.
    const qint64 longest = ModemLink::longestSendMs(std::max(maxParts, 1)) / 1000 + 60;
    return static_cast<int>(std::max<qint64>(1800, longest));
}

} // namespace

TSMS::TSMS(SmsStore& store, Clock& clock, ServiceTimings timings, ServiceOptions options,
           std::unique_ptr<platform::SerialPort> port)
    : TSMS(store, clock, timings, std::move(options),
           FirstPortThenSystem{std::make_shared<std::unique_ptr<platform::SerialPort>>(std::move(port))}) {}

TSMS::TSMS(SmsStore& store, Clock& clock, ServiceTimings timings, ServiceOptions options, PortFactory ports)
    : m_store(store), m_clock(clock), m_timings(timings),
      m_log(clock, [this](const std::string& level, const std::string& message,
                          const std::string& time) { m_store.insertWarning(level, message, time); }),
      m_options(options), m_ports(std::move(ports)),
      m_inbound(m_log, m_store,
                options.spoolPath.empty() ? ServiceOptions::fromEnvironment().spoolPath : options.spoolPath,
                m_timings.dealMs),
      m_httpTransport(m_config, timings.httpConnectMs, timings.httpTotalMs),
      m_journal(options.journalPath.empty() ? ServiceOptions::fromEnvironment().journalPath
                                            : options.journalPath),
      m_host(QSysInfo::machineHostName().toStdString()),
      m_serviceName(options.leaseHolder.empty() ? defaultName(m_host, m_journal.path())
                                                : options.leaseHolder),
      m_leaseHolder(runHolder(m_serviceName)), m_leaseSeconds(leaseSeconds(options.maxParts)) {
    // What an earlier run sent and did not store yet is stored by the first pass. A journal
    // that another service holds ends this one here; one that cannot be read is tried again
    // before every pass, and nothing is sent until it has been read.
    try {
        m_journal.open();
        m_journalRead = m_journalWhole = true;
    } catch (const platform::FileLock::Held&) {
        throw;
    } catch (const std::exception& e) {
        journalTrouble(e);
    }

    Timer1 = m_clock.createTimer([this] { Timer1Timer(); });
    Timer_Send = m_clock.createTimer([this] { Timer_SendTimer(); });
    m_statusTimer = m_clock.createTimer([this] { statusTimer(); });
    // Timer1 counts from the module's creation (as the inbound queue does); Timer_Send from
    // ServiceStart.
    Timer1->start(m_timings.configLoadMs);
}

TSMS::~TSMS() {
    ServiceDestroy();
}

void TSMS::ServiceStart() {
    m_running = true;
    for (auto& lane : m_lanes)
        if (lane->link)
            lane->link->setStopping(false);
    Timer_Send->start(m_timings.firstPassMs);
    m_statusTimer->start(m_timings.statusMs);
}

void TSMS::ServiceStop() {
    m_log.normal(G("[Vesparin] 短信服务器停止提供服务。"));
    m_running = false;
    for (auto& lane : m_lanes)
        if (lane->link)
            lane->link->setStopping(true);
    Timer_Send->stop();
    // The operator sees the service stopping, not a service that died.
    statusTimer();
    m_statusTimer->stop();
}

void TSMS::ServiceDestroy() {
    // Complete reports still waiting on the ports are kept for the next start, with whatever
    // else is not stored yet.
    for (auto& lane : m_lanes)
        if (lane->link)
            lane->link->frameRemaining();
    m_inbound.discard();
}

bool TSMS::sending() const {
    return std::any_of(m_lanes.begin(), m_lanes.end(), [](const auto& lane) { return lane->sending; });
}

size_t TSMS::modemCount() const {
    return static_cast<size_t>(std::count_if(m_lanes.begin(), m_lanes.end(),
                                             [](const auto& lane) { return lane->link != nullptr; }));
}

const ModemLink* TSMS::modem(size_t index) const {
    for (const auto& lane : m_lanes)
        if (lane->link && index-- == 0)
            return lane->link.get();
    return nullptr;
}

void TSMS::whenIdle(std::function<void()> then) {
    if (!sending()) {
        then();
        return;
    }
    m_whenIdle.push_back(std::move(then));
}

void TSMS::sendIdle() {
    if (sending())
        return;
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_whenIdle);
    for (auto& f : waiting)
        f();
}

bool TSMS::modemSelected() const {
    static const std::string modem = G("短信猫");
    return m_config.SMSType == modem;
}

void TSMS::Timer1Timer() {
    std::vector<SmsConfig> rows;
    try {
        rows = m_store.loadConfigRows();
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
    if (!modemSelected()) {
        auto lane = std::make_unique<Lane>();
        lane->transport = &m_httpTransport;
        Lane& l = *lane;
        lane->rowTimer = m_clock.createTimer([this, &l] { nextRow(l); });
        m_lanes.push_back(std::move(lane));
        statusTimer();
        return;
    }
    static const std::string modem = G("短信猫");
    // Port names as Windows takes them: "com3" is "COM3".
    auto sameName = [](const std::string& a, const std::string& b) { return equalsNoCase(a, b); };
    std::vector<std::string> taken;
    for (const SmsConfig& row : rows) {
        if (row.SMSType != modem)
            continue;
        // A port named twice is one modem.
        if (std::any_of(taken.begin(), taken.end(),
                        [&](const std::string& p) { return sameName(p, row.CommPort); }))
            continue;
        // A machine that holds only part of the pool names its modems.
        if (!m_options.ports.empty() &&
            std::none_of(m_options.ports.begin(), m_options.ports.end(),
                         [&](const std::string& p) { return sameName(p, row.CommPort); }))
            continue;
        taken.push_back(row.CommPort);
        addModem(row, m_ports(row.CommPort));
    }
    if (m_lanes.empty())
        m_log.severe(G("本服务没有可用的短信猫：MIS_SMS_PORTS 未列出 SMSConfig 中任何一个短信猫的端口"));
    statusTimer();
}

void TSMS::addModem(const SmsConfig& row, std::unique_ptr<platform::SerialPort> port) {
    auto lane = std::make_unique<Lane>();
    Lane& l = *lane;
    lane->link = std::make_unique<ModemLink>(m_log, m_clock, m_timings, m_options.maxParts, std::move(port));
    lane->modemTransport = std::make_unique<ModemTransport>(*lane->link);
    lane->transport = lane->modemTransport.get();
    lane->rowTimer = m_clock.createTimer([this, &l] { nextRow(l); });
    // Every modem's reports go to the one inbound queue: each message is stored once, whichever
    // modem it came on.
    auto received = [this, &l](const RecvItem& item) {
        l.counts.noteReceived(item.mesg.rfind("+CDS", 0) != 0, m_clock.localText());
    };
    lane->link->setReportHandler([this, received](const RecvItem& item) {
        received(item);
        m_inbound.spoolReport(item);
    });
    lane->link->setStoredReportHandler([this, received](const RecvItem& item) {
        received(item);
        return m_inbound.spoolStored(item);
    });
    // The operator learns of a lost modem at once, not at the next minute's refresh.
    lane->link->setLostHandler([this] { statusTimer(); });
    m_lanes.push_back(std::move(lane));
    l.link->OpenModemPort({row.CommPort, row.SMSCenter});
}

void TSMS::Timer_SendTimer() {
    m_log.retryKept();
    if (!m_running || !m_configLoaded || platform::StopSignal::requested()) {
        endPass();
        return;
    }
    // Without the journal on the disk a crash could send a row twice.
    if (!restoreJournal()) {
        endPass();
        return;
    }
    // Outcomes first: a row whose outcome the database has not taken is never fetched as due.
    if (!settleJournalled()) {
        endPass();
        return;
    }
    // While every sender is away or busy every row stays due.
    auto canSend = [](const Lane& lane) { return !lane.transport->away() && lane.transport->ready(); };
    if (std::none_of(m_lanes.begin(), m_lanes.end(), [&](const auto& lane) { return canSend(*lane); })) {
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
    // Every sender that is there takes part; one busy with its modem joins when it is done.
    std::vector<Lane*> joining;
    for (auto& lane : m_lanes)
        if (!lane->transport->away()) {
            lane->inPass = true;
            joining.push_back(lane.get());
        }
    for (Lane* lane : joining)
        nextRow(*lane);
}

void TSMS::endPass() {
    m_rows.clear();
    // The next pass counts from the end of this one; passes go on ticking after a stop and do
    // nothing.
    if (m_running)
        Timer_Send->start(m_timings.passMs);
}

void TSMS::laneDone(Lane& lane) {
    if (!lane.inPass)
        return;
    lane.inPass = false;
    lane.rowTimer->stop();
    if (std::none_of(m_lanes.begin(), m_lanes.end(), [](const auto& l) { return l->inPass; }))
        endPass();
}

void TSMS::nextRow(Lane& lane) {
    Transport& t = *lane.transport;
    // Rows skipped (held elsewhere, in the journal already) are passed over in this loop.
    for (;;) {
        // A stop ends the pass after the rows in hand; the rest stay due for the next start.
        if (m_rows.empty() || !m_running || platform::StopSignal::requested() || !m_journalWhole) {
            laneDone(lane);
            return;
        }
        if (t.away()) {
            // A lost modem takes no more rows; the others go on with them.
            laneDone(lane);
            return;
        }
        if (!t.ready()) {
            // The modem is still switching back to text format after the last row.
            lane.rowTimer->start(m_timings.passMs);
            return;
        }
        const QueuedMessage row = m_rows.front();
        m_rows.pop_front();
        if (m_journal.find(row.id))
            continue; // its outcome waits in the journal for the database: it went already
        try {
            // Before the lease: after a crash the journal says which leases were this service's.
            m_journal.noteLeasing(row.id, m_leaseHolder);
        } catch (const std::exception& e) {
            journalTrouble(e);
            laneDone(lane);
            return;
        }
        m_inHand.push_back(row.id);
        if (!takeLease(row)) {
            // Whatever the lease statement left is given back, and the journal forgets the row.
            std::erase(m_inHand, row.id);
            settleJournalled();
            continue;
        }
        lane.sending = true;
        // A number the network cannot take goes to nobody, or to someone else: neither the modem
        // nor the gateway gets it. Either gets the number in its normal form.
        const DestinationNumber number = DestinationNumber::parse(row.destination);
        if (!number.valid()) {
            m_log.severe(G("短信[") + row.text + G("]未发送：号码[") + row.destination + G("]无效：") +
                         number.problem());
            onOutcome(lane, row, Transport::Outcome::Failed);
            return;
        }
        t.send(
            number.number(), row.text, [this, id = row.id] { return handOver(id); },
            [this, &lane, row](Transport::Outcome outcome) { onOutcome(lane, row, outcome); });
        return;
    }
}

bool TSMS::handOver(long long rowId) {
    try {
        m_journal.noteSending(rowId, m_clock.localText());
        return true;
    } catch (const std::exception& e) {
        // Without its note a row could be sent twice after a crash: it stays due.
        journalTrouble(e);
        return false;
    }
}

bool TSMS::takeLease(const QueuedMessage& row) {
    Lease lease;
    try {
        lease = m_store.leaseRow(row.id, m_leaseHolder, m_leaseSeconds);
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
            m_store.storeUnknownResult(row.id, m_clock.localText(), sentFailed());
            m_log.severe(G("另一短信服务发送此短信时停止，结果未知，可能已发出，记为发送失败：编号") +
                         std::to_string(row.id) + G("：") + row.destination);
        } catch (const std::exception& e) {
            m_log.reportFailure("storeSendResult", e.what());
        }
    }
    return lease == Lease::Taken;
}

void TSMS::journalTrouble(const std::exception& e) {
    m_log.reportFailure("OutgoingJournal", e.what());
    m_journalWhole = false;
    if (!m_journalWarned) {
        m_journalWarned = true;
        m_log.severe(
            G(m_journalRead ? "发送日志无法写入，暂停发送短信：" : "发送日志无法读取，暂停发送短信：") +
            m_journal.path() + G("：") + e.what());
    }
}

bool TSMS::restoreJournal() {
    if (m_journalWhole)
        return true;
    try {
        if (m_journalRead)
            m_journal.rewrite(); // what the disk refused is written from what the journal holds
        else
            m_journal.open();
    } catch (const std::exception& e) {
        journalTrouble(e);
        return false;
    }
    m_log.succeeded("OutgoingJournal");
    if (m_journalWarned)
        m_log.normal(G("发送日志已恢复，继续发送短信：") + m_journal.path());
    m_journalRead = m_journalWhole = true;
    m_journalWarned = false;
    return true;
}

void TSMS::onOutcome(Lane& lane, const QueuedMessage& row, Transport::Outcome outcome) {
    lane.sending = false;
    const std::string now = m_clock.localText();
    const bool sent = outcome == Transport::Outcome::Sent;
    if (outcome != Transport::Outcome::NotSent) {
        const std::string detail =
            outcome == Transport::Outcome::Unknown
                ? G("发送中断，短信可能已发出：") + row.destination + G("：") + row.text
                : std::string();
        // The journal first, before anything goes to the database: a crash from here on loses
        // no outcome the modem or the gateway gave.
        try {
            const std::optional<OutgoingJournal::Entry> entry = m_journal.find(row.id);
            // Refused before it was handed over. Should the disk not take this, the row is only
            // leased: its lease is given back and it is tried again later, having never left.
            if (entry && !entry->handedOver())
                m_journal.noteSending(row.id, now);
            m_journal.noteOutcome(row.id,
                                  sent ? OutgoingJournal::Outcome::Sent : OutgoingJournal::Outcome::Failed,
                                  now, detail);
        } catch (const std::exception& e) {
            // The outcome is held all the same and stored below; the disk gets it once it takes
            // writes again.
            journalTrouble(e);
        }
        lane.counts.noteSend(sent, now);
        if (!detail.empty())
            m_log.severe(detail);
    } else {
        try {
            m_journal.noteNotSent(row.id);
        } catch (const std::exception& e) {
            journalTrouble(e);
        }
    }
    // Nothing left (NotSent): the row stays due and its lease is given back. Otherwise its
    // outcome is stored.
    std::erase(m_inHand, row.id);
    settleJournalled();
    sendIdle();
    if (!m_running || platform::StopSignal::requested()) {
        laneDone(lane);
        return;
    }
    lane.rowTimer->start(outcome == Transport::Outcome::NotSent ? m_timings.passMs : m_timings.rowPauseMs);
}

bool TSMS::settleJournalled() {
    // A copy: settling an entry takes it out of the journal.
    const std::vector<OutgoingJournal::Entry> entries = m_journal.pending();
    for (const OutgoingJournal::Entry& e : entries) {
        if (std::find(m_inHand.begin(), m_inHand.end(), e.rowId) != m_inHand.end())
            continue;
        try {
            if (!e.handedOver()) {
                // Leased, and nothing left: any service may send it.
                if (!e.holder.empty())
                    m_store.releaseLease(e.rowId, e.holder);
            } else if (!e.outcome) {
                // The service ended inside the dialogue: the message may have gone out. It is
                // recorded failed and never sent again silently.
                m_store.storeUnknownResult(e.rowId, e.startedAt, sentFailed());
                m_log.severe(G("短信服务上次停止时正在发送此短信，结果未知，可能已发出，记为发送失败：编号") +
                             std::to_string(e.rowId));
            } else {
                m_store.storeSendResult(e.rowId, e.decidedAt,
                                        *e.outcome == OutgoingJournal::Outcome::Sent ? sentOk()
                                                                                     : sentFailed());
            }
            m_log.succeeded("storeSendResult");
        } catch (const std::exception& ex) {
            m_log.reportFailure("storeSendResult", ex.what());
            return false;
        }
        try {
            m_journal.noteStored(e.rowId);
        } catch (const std::exception& ex) {
            journalTrouble(ex); // held no more; the disk learns it when the journal is written anew
        }
    }
    return true;
}

} // namespace mis::sms

namespace mis::sms {

std::vector<StatusRow> TSMS::statusRows() const {
    const std::string now = m_clock.localText();
    StatusRow service;
    service.host = m_host;
    service.holder = m_serviceName;
    service.state = m_running ? "running" : "stopping";
    std::vector<StatusRow> rows(1);
    for (const auto& lane : m_lanes) {
        DayCounts counts = lane->counts;
        counts.roll(now);
        service.sentToday += counts.sent;
        service.failedToday += counts.failed;
        service.receivedToday += counts.received;
        service.lastSend = std::max(service.lastSend, counts.lastSend);
        service.lastReceived = std::max(service.lastReceived, counts.lastReceived);
        if (!lane->link)
            continue;
        const ModemLink& link = *lane->link;
        StatusRow row;
        row.host = m_host;
        row.holder = m_serviceName;
        row.port = link.portName();
        switch (link.state()) {
        case ModemLink::State::Closed:
            row.state = "closed";
            break;
        case ModemLink::State::Initialising:
        case ModemLink::State::Recovering:
            row.state = "recovering";
            break;
        case ModemLink::State::NotReady:
            row.state = "not-ready";
            break;
        case ModemLink::State::Lost:
            row.state = "lost";
            break;
        case ModemLink::State::Ready:
        case ModemLink::State::Busy:
            row.state = lane->sending ? "sending" : "ready";
            break;
        }
        row.signal = link.signal().rssi;
        row.registration = link.signal().registration;
        row.operatorName = link.signal().operatorName;
        row.sentToday = counts.sent;
        row.failedToday = counts.failed;
        row.receivedToday = counts.received;
        row.lastSend = counts.lastSend;
        row.lastReceived = counts.lastReceived;
        rows.push_back(std::move(row));
    }
    rows.front() = std::move(service);
    return rows;
}

void TSMS::statusTimer() {
    // Between sends, on the service's own thread: the modems' figures were asked while they
    // were idle, and writing them takes one short transaction.
    try {
        m_store.writeStatus(m_serviceName, statusRows());
        m_log.succeeded("writeStatus");
    } catch (const std::exception& e) {
        m_log.reportFailure("writeStatus", e.what());
    }
    if (m_running)
        m_statusTimer->start(m_timings.statusMs);
}

} // namespace mis::sms
