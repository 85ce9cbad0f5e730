#pragma once
#include "shared/Clock.h"
#include "sms/DayCounts.h"
#include "sms/HttpTransport.h"
#include "sms/InboundQueue.h"
#include "sms/ModemLink.h"
#include "sms/ModemTransport.h"
#include "sms/OutgoingJournal.h"
#include "sms/ServiceLog.h"
#include "sms/ServiceOptions.h"
#include "sms/ServiceTimings.h"
#include "sms/SmsConfig.h"
#include "sms/SmsStore.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mis::sms {

// The SMS gateway service module. Everything runs on the thread that owns it, as events of its
// event loop: its timers (the configuration load, the send pass and the pause between rows, the
// modem link's one, the inbound queue's one), the serial port's data and all database work.
// No handler waits inside itself: a send runs while the loop goes on, and the pass takes the
// next row once the transport has given the outcome of the last.
//
// With the modem, every SMSConfig row of type "短信猫" is a modem of the pool, each with its own
// link (start-up dialogue, recovery, incoming reports). A pass hands its due rows to the modems
// as each becomes free, so several send at once; a lost modem takes no more rows, and what it
// did not send stays due for the others. The HTTP gateway is one sender.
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
    using PortFactory = std::function<std::unique_ptr<platform::SerialPort>(const std::string& commPort)>;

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
    // stored (or journalled).
    void whenIdle(std::function<void()> then);

    // Timer handlers. Failures are reported to the event log; they never leave a handler.
    void Timer1Timer();     // configuration load; retried until it succeeds
    void Timer_SendTimer(); // starts one send pass over the due rows
    void statusTimer();     // writes this service's rows of the status table

    // Writes message (GBK) with level "一般" or "严重" to the event log and the warning table.
    void WriteWarning(const std::string& message, const std::string& level) {
        m_log.WriteWarning(message, level);
    }

    bool Running() const { return m_running; }
    bool configLoaded() const { return m_configLoaded; }
    bool sending() const;
    const SmsConfig& config() const { return m_config; }
    const ServiceTimings& timings() const { return m_timings; }
    // The modems of the pool, in the order of their rows; none before the configuration is
    // loaded, or with the HTTP gateway.
    size_t modemCount() const;
    const ModemLink* modem(size_t index = 0) const;
    // The rows this service writes to the status table now: its own, then one per modem.
    std::vector<StatusRow> statusRows() const;
    const ServiceLog& log() const { return m_log; }

  private:
    // One sender of the pass: a modem of the pool, or the HTTP gateway.
    struct Lane {
        std::unique_ptr<ModemLink> link; // null for the gateway
        std::unique_ptr<ModemTransport> modemTransport;
        Transport* transport = nullptr;
        std::unique_ptr<ClockTimer> rowTimer; // the pause after a row, or a wait for the transport
        bool inPass = false;                  // takes rows of the pass in hand
        bool sending = false;                 // a row of it is with the transport
        DayCounts counts;
    };

    bool modemSelected() const;
    void buildLanes();
    void addModem(const SmsConfig& row, std::unique_ptr<platform::SerialPort> port);
    void nextRow(Lane& lane);
    void laneDone(Lane& lane);
    void endPass();
    void onOutcome(Lane& lane, const QueuedMessage& row, Transport::Outcome outcome);
    // The row's lease, before its first byte goes out; false: skip it (held elsewhere,
    // abandoned and now recorded, or the database away).
    bool takeLease(const QueuedMessage& row);
    // Just before the row is handed over; false: the journal did not take it, it does not go.
    bool handOver(long long rowId);
    // Tells the database what the journal holds of the rows not in hand: the outcomes, the
    // sends cut short by a crash, the leases of rows that went nowhere; false while it does
    // not take them.
    bool settleJournalled();
    // The journal could not be read, or a write to it was refused: nothing is sent until it is
    // whole again; one severe warning says why.
    void journalTrouble(const std::exception& e);
    // Reads the journal (the first time) or writes it anew; false while it cannot.
    bool restoreJournal();
    void sendIdle();

    SmsStore& m_store;
    Clock& m_clock;
    ServiceTimings m_timings;
    ServiceLog m_log;
    SmsConfig m_config; // SMSType, SMSCenter, CommPort, url, loginname, password
    const ServiceOptions m_options;
    PortFactory m_ports;
    InboundQueue m_inbound;
    HttpTransport m_httpTransport;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    OutgoingJournal m_journal;
    bool m_journalRead = false;      // open() succeeded once
    bool m_journalWhole = false;     // the disk holds what the journal says
    bool m_journalWarned = false;    // the severe warning of a journal in trouble was written
    std::vector<long long> m_inHand; // rows leased and with a sender, not settled yet
    const std::string m_host;
    // Names this service in the status table: the same in every run of one installation.
    const std::string m_serviceName;
    // Names this run in the leases it takes: nobody else's, not even a clone's or an earlier
    // run's. A restarted service knows its earlier leases from its journal.
    const std::string m_leaseHolder;
    // Longer than the longest send the settings allow (every part of a message waiting its
    // longest for the network), so that a running send never loses its lease.
    const int m_leaseSeconds;

    std::unique_ptr<ClockTimer> Timer1;
    std::unique_ptr<ClockTimer> Timer_Send;
    std::unique_ptr<ClockTimer> m_statusTimer;
    std::deque<QueuedMessage> m_rows; // of the pass in hand
    std::vector<std::function<void()>> m_whenIdle;
    bool m_configLoaded = false;
    bool m_running = false;
};

} // namespace mis::sms
