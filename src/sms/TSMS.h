#pragma once
#include "shared/Clock.h"
#include "sms/HttpTransport.h"
#include "sms/InboundQueue.h"
#include "sms/ModemLink.h"
#include "sms/ServiceLog.h"
#include "sms/ServiceOptions.h"
#include "sms/ServiceTimings.h"
#include "sms/SmsConfig.h"
#include "sms/SmsStore.h"
#include "sms/database/StoreWorker.h"
#include "sms/outgoing/JournalHandOver.h"
#include "sms/outgoing/RowLeases.h"
#include "sms/outgoing/SendPass.h"
#include "sms/pool/SenderPool.h"
#include "sms/status/StatusWriter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mis::sms {

// The SMS gateway service module: its life cycle and the configuration load. The rooms it
// wires together:
//   pool/      the senders: a modem link per modem of the pool, or the HTTP gateway;
//   outgoing/  the send pass, the row leases, and the one place where the outgoing journal
//              meets the database;
//   status/    the rows of the status table;
//   database/  where the statements run: a thread of their own in the service.
// The modem links, the receive spool, the journal and every timer run on the thread that owns
// the module, as events of its event loop; no handler waits inside itself, and none waits on
// the database, whose results come back as events too.
//
// Every row is noted in the outgoing journal before its lease is asked for, again just before
// it is handed over (the modem's PDU, the gateway's post), and its outcome as soon as the modem
// or the gateway has answered, before anything else is written; the database learns the outcome
// from the journal, retried until it takes it. A row is thus never sent twice, whatever the
// database does meanwhile. One service holds a journal: a second one on it is refused at
// construction (platform::FileLock::Held). While the journal cannot be read or written nothing
// is sent.
//
// Texts are GBK.
class TSMS {
  public:
    // The serial port of a modem, by its CommPort.
    using PortFactory = SenderPool::PortFactory;

    // Statements run on executor, which runs them over store; the warning table's on
    // warningExecutor when there is one (a connection of their own, so that the send path never
    // waits behind them), else on executor too.
    TSMS(std::unique_ptr<StoreExecutor> executor, Clock& clock, ServiceTimings timings, ServiceOptions options,
         PortFactory ports, std::unique_ptr<StoreExecutor> warningExecutor = nullptr);
    // Statements run at once on this thread (a store that never waits: tests, benchmarks).
    TSMS(SmsStore& store, Clock& clock, ServiceTimings timings, ServiceOptions options, PortFactory ports);
    // port serves the first modem, the system's serial ports the others.
    TSMS(SmsStore& store, Clock& clock, ServiceTimings timings, ServiceOptions options,
         std::unique_ptr<platform::SerialPort> port = platform::SerialPort::create());
    ~TSMS(); // ServiceDestroy
    TSMS(const TSMS&) = delete;
    TSMS& operator=(const TSMS&) = delete;

    // Service events.
    void ServiceStart();   // sets Running, arms Timer_Send for the first pass
    void ServiceStop();    // stop warning, clears Running, disarms Timer_Send
    void ServiceDestroy(); // hands on the reports still waiting on the modem's port
    // Runs then once no send is in hand: at once, or when the send in hand has its outcome
    // journalled.
    void whenIdle(std::function<void()> then);
    // Runs then once the database has taken every statement given to it (the stop warning, the
    // last outcomes), or once limitMs have passed: the statements left are then abandoned, a
    // statement hanging on a dead server included.
    void whenStoreDone(qint64 limitMs, std::function<void()> then);

    // Timer handlers. Failures are reported to the event log; they never leave a handler.
    void Timer1Timer();     // configuration load; retried until it succeeds
    void Timer_SendTimer(); // starts one send pass over the due rows
    void statusTimer();     // writes this service's rows of the status table

    // The database connection came back after it had been lost, perhaps on another server of
    // the list: a warning says so, and the status rows are written at once (with the server in
    // use) rather than at the next period, so that /status names the new server right away.
    void databaseBack();

    // Writes message (GBK) with level "一般" or "严重" to the event log and the warning table.
    void WriteWarning(const std::string& message, const std::string& level) {
        m_log.WriteWarning(message, level);
    }

    bool Running() const { return m_running; }
    bool configLoaded() const { return m_configLoaded; }
    bool sending() const { return m_pass.sending(); }
    const SmsConfig& config() const { return m_config; }
    const ServiceTimings& timings() const { return m_timings; }
    // The modems of the pool, in the order of their rows; none before the configuration is
    // loaded, or with the HTTP gateway.
    size_t modemCount() const { return m_pool.modemCount(); }
    const ModemLink* modem(size_t index = 0) const { return m_pool.modem(index); }
    // The rows this service writes to the status table now: its own, then one per modem.
    std::vector<StatusRow> statusRows() const;
    const ServiceLog& log() const { return m_log; }
    const StoreWorker& store() const { return m_store; }
    // Where the warnings are written: a worker of their own, or store().
    const StoreWorker& warningStore() const { return m_warnings ? *m_warnings : m_store; }

  private:
    void configLoadedFrom(const std::vector<SmsConfig>& rows);
    void lookStoreDone();

    Clock& m_clock;
    ServiceTimings m_timings;
    StoreWorker m_store;
    std::unique_ptr<StoreWorker> m_warnings; // null: they go through m_store
    ServiceLog m_log;
    SmsConfig m_config; // SMSType, SMSCenter, CommPort, url, loginname, password
    const ServiceOptions m_options;
    InboundQueue m_inbound;
    HttpTransport m_httpTransport;
    const std::string m_host;
    // Names this service in the status table: the same in every run of one installation.
    const std::string m_serviceName;
    JournalHandOver m_handOver;
    RowLeases m_leases;
    SenderPool m_pool;
    SendPass m_pass;
    StatusWriter m_status;

    std::unique_ptr<ClockTimer> Timer1;
    std::unique_ptr<ClockTimer> m_storeDoneTimer;
    qint64 m_storeDeadlineMs = 0;
    std::vector<std::function<void()>> m_whenStoreDone;
    bool m_configLoaded = false;
    bool m_loadingConfig = false;
    bool m_running = false;
};

} // namespace mis::sms
