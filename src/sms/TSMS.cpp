#include "sms/TSMS.h"

#include "shared/Gbk.h"
#include "sms/database/InlineStoreExecutor.h"
#include "sms/status/StatusRows.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>

namespace mis::sms {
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

std::string spoolPathOf(const ServiceOptions& options) {
    return options.spoolPath.empty() ? ServiceOptions::fromEnvironment().spoolPath : options.spoolPath;
}

std::string journalPathOf(const ServiceOptions& options) {
    return options.journalPath.empty() ? ServiceOptions::fromEnvironment().journalPath : options.journalPath;
}

// The same in every run of one installation's service, and different for two services on one
// machine (each has a journal of its own).
std::string defaultName(const std::string& host, const std::string& journalPath) {
    const QByteArray path = QFileInfo(QString::fromStdString(journalPath)).absoluteFilePath().toUtf8();
    return host + ":" +
           QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(8).toStdString();
}

// The service's name and a number drawn for this run: two services never share it, whatever
// their host names, folders and files (cloned machines included). A restarted service knows its
// earlier leases from its journal.
std::string runHolder(const std::string& name) {
    const quint64 draw = QRandomGenerator::system()->generate64();
    return name + "/" + QByteArray::number(draw, 16).rightJustified(16, '0').toStdString();
}

// How often a stop looks whether the database has taken what it was given.
constexpr qint64 kStoreDonePollMs = 50;

} // namespace

TSMS::TSMS(SmsStore& store, Clock& clock, ServiceTimings timings, ServiceOptions options,
           std::unique_ptr<platform::SerialPort> port)
    : TSMS(store, clock, timings, std::move(options),
           FirstPortThenSystem{std::make_shared<std::unique_ptr<platform::SerialPort>>(std::move(port))}) {}

TSMS::TSMS(SmsStore& store, Clock& clock, ServiceTimings timings, ServiceOptions options, PortFactory ports)
    : TSMS(std::make_unique<InlineStoreExecutor>(store, clock), clock, timings, std::move(options),
           std::move(ports)) {}

TSMS::TSMS(std::unique_ptr<StoreExecutor> executor, Clock& clock, ServiceTimings timings,
           ServiceOptions options, PortFactory ports, std::unique_ptr<StoreExecutor> warningExecutor)
    : m_clock(clock), m_timings(timings), m_store(std::move(executor), clock),
      m_warnings(warningExecutor ? std::make_unique<StoreWorker>(std::move(warningExecutor), clock) : nullptr),
      m_log(clock, m_warnings ? *m_warnings : m_store),
      m_options(options), m_inbound(m_log, m_store, spoolPathOf(options), m_timings.dealMs),
      m_httpTransport(m_config, timings.httpConnectMs, timings.httpTotalMs),
      m_host(QSysInfo::machineHostName().toStdString()),
      m_serviceName(options.leaseHolder.empty() ? defaultName(m_host, journalPathOf(options))
                                                : options.leaseHolder),
      m_handOver(journalPathOf(options), m_store, m_log),
      m_leases(m_store, m_log, runHolder(m_serviceName), RowLeases::secondsFor(options.maxParts)),
      m_pool(clock, m_log, m_timings, m_options, m_inbound, std::move(ports),
             {[this](SendLane& lane) { m_pass.nextRow(lane); }, [this] { m_status.changed(); }}),
      m_pass(clock, m_timings, m_log, m_store, m_handOver, m_leases, m_pool.lanes(), [this] { return m_running; },
             m_options.batchRows),
      m_status(clock, m_log, m_store, m_serviceName, [this] { return statusRows(); }, m_timings.statusMs) {
    Timer1 = m_clock.createTimer([this] { Timer1Timer(); });
    m_storeDoneTimer = m_clock.createTimer([this] { lookStoreDone(); });
    // Timer1 counts from the module's creation (as the inbound queue does); Timer_Send from
    // ServiceStart.
    Timer1->start(m_timings.configLoadMs);
}

TSMS::~TSMS() {
    ServiceDestroy();
}

void TSMS::ServiceStart() {
    m_running = true;
    m_pool.setStopping(false);
    m_pass.start(m_timings.firstPassMs);
    m_status.start();
}

void TSMS::ServiceStop() {
    m_log.normal(utf8ToGbk("[Vesparin] 短信服务器停止提供服务。"));
    m_running = false;
    m_pool.setStopping(true);
    m_pass.stop();
    // The operator sees the service stopping, not a service that died.
    statusTimer();
    m_status.stop();
}

void TSMS::ServiceDestroy() {
    // Complete reports still waiting on the ports are kept for the next start, with whatever
    // else is not stored yet.
    m_pool.frameRemaining();
    m_inbound.discard();
}

void TSMS::whenIdle(std::function<void()> then) {
    m_pass.whenIdle(std::move(then));
}

void TSMS::whenStoreDone(qint64 limitMs, std::function<void()> then) {
    m_storeDeadlineMs = m_clock.nowMs() + limitMs;
    m_whenStoreDone.push_back(std::move(then));
    lookStoreDone();
}

void TSMS::lookStoreDone() {
    if (m_whenStoreDone.empty())
        return;
    const bool warningsIdle = !m_warnings || m_warnings->idle();
    if (!m_store.idle() || !warningsIdle) {
        if (m_clock.nowMs() < m_storeDeadlineMs) {
            m_storeDoneTimer->start(std::min(kStoreDonePollMs, m_storeDeadlineMs - m_clock.nowMs()));
            return;
        }
        // A statement hanging on a dead server does not hold the stop: what is left of the
        // database's work is given up; the journal and the spool keep what matters for the
        // next start.
        ServiceLog::reportError("the database did not take the last statements in time; they are given up");
        if (!m_store.idle())
            m_store.abandon();
        if (!warningsIdle)
            m_warnings->abandon();
    }
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_whenStoreDone);
    for (auto& f : waiting)
        f();
}

void TSMS::Timer1Timer() {
    if (m_loadingConfig || m_configLoaded)
        return;
    m_loadingConfig = true;
    m_store.run([](SmsStore& store) { return store.loadConfigRows(); },
                [this](const StoreResult<std::vector<SmsConfig>>& r) {
                    m_loadingConfig = false;
                    if (!r.ok()) {
                        // Without a configuration every message would go to an empty gateway
                        // address and be marked failed; try again later, and send nothing until
                        // then.
                        m_log.reportFailure("Timer1Timer", r.error);
                        Timer1->start(m_timings.configLoadMs);
                        return;
                    }
                    m_log.succeeded("Timer1Timer");
                    configLoadedFrom(*r.value);
                });
}

void TSMS::configLoadedFrom(const std::vector<SmsConfig>& rows) {
    m_config = rows.empty() ? SmsConfig{} : rows.front();
    m_configLoaded = true;
    m_pool.build(rows, m_httpTransport);
    statusTimer();
}

void TSMS::Timer_SendTimer() {
    m_pass.Timer_SendTimer();
}

std::vector<StatusRow> TSMS::statusRows() const {
    return sms::statusRows(m_host, m_serviceName, m_running, m_pool.lanes(), m_clock.localText());
}

void TSMS::databaseBack() {
    m_log.normal(utf8ToGbk("[Vesparin] 数据库连接已恢复。"));
    // Before the configuration there are no rows worth writing: its load writes them.
    if (m_running && m_configLoaded)
        statusTimer();
}

void TSMS::statusTimer() {
    m_status.write(m_running);
}

} // namespace mis::sms
