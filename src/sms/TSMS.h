#pragma once
#include "shared/Clock.h"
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
// Every row sent is noted in the outgoing journal before its first byte leaves, and its outcome
// as soon as the modem or the gateway has answered; the database learns the outcome from the
// journal, retried until it takes it. A row is thus never sent twice, whatever the database
// does meanwhile.
//
// Texts are GBK.
class TSMS {
  public:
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

    // Writes message (GBK) with level "一般" or "严重" to the event log and the warning table.
    void WriteWarning(const std::string& message, const std::string& level) {
        m_log.WriteWarning(message, level);
    }

    bool Running() const { return m_running; }
    bool configLoaded() const { return m_configLoaded; }
    bool sending() const { return m_sending; }
    const SmsConfig& config() const { return m_config; }
    const ServiceTimings& timings() const { return m_timings; }
    const ModemLink& modem() const { return m_link; }
    const ServiceLog& log() const { return m_log; }

  private:
    bool modemSelected() const;
    Transport& transport();
    void nextRow();
    void endPass();
    void onOutcome(const QueuedMessage& row, Transport::Outcome outcome);
    // The row's lease, before its first byte goes out; false: skip it (held elsewhere,
    // abandoned and now recorded, or the database away).
    bool takeLease(const QueuedMessage& row);
    void releaseLease(const QueuedMessage& row);
    // Tells the database the outcomes the journal holds; false while it does not take them.
    bool storeJournalled();
    void sendIdle();

    SmsStore& m_store;
    Clock& m_clock;
    ServiceTimings m_timings;
    ServiceLog m_log;
    SmsConfig m_config; // SMSType, SMSCenter, CommPort, url, loginname, password
    ModemLink m_link;
    InboundQueue m_inbound;
    HttpTransport m_httpTransport;
    ModemTransport m_modemTransport;
    OutgoingJournal m_journal;
    const std::string m_leaseHolder;
    // Longer than the longest send (every part of a message waiting its longest for the
    // network), so that a running send never loses its lease.
    static constexpr int kLeaseSeconds = 1800;

    std::unique_ptr<ClockTimer> Timer1;
    std::unique_ptr<ClockTimer> Timer_Send;
    std::unique_ptr<ClockTimer> m_rowTimer; // the pause after a row, or a wait for the transport
    std::deque<QueuedMessage> m_rows;       // of the pass in hand
    std::vector<std::function<void()>> m_whenIdle;
    bool m_configLoaded = false;
    bool m_running = false;
    bool m_sending = false;
};

} // namespace mis::sms
