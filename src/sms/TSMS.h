#pragma once
#include "shared/db/ConnectionParams.h"
#include "sms/HttpTransport.h"
#include "sms/InboundQueue.h"
#include "sms/MessageStore.h"
#include "sms/ModemLink.h"
#include "sms/ModemTransport.h"
#include "sms/QueryCommands.h"
#include "sms/ServiceConnection.h"
#include "sms/ServiceLog.h"
#include "sms/ServiceOptions.h"
#include "sms/ServiceTimings.h"
#include "sms/SmsConfig.h"

#include <QTimer>
#include <memory>
#include <string>

namespace mis::sms {

// The SMS gateway service module. Everything runs on the thread that owns it, as events of its
// Qt event loop: the timer handlers (its own two, the modem link's two, the inbound queue's one),
// the serial receive handler and all database work. Each periodic handler switches its own timer
// off while it runs and on again on every way out, so no handler runs twice at once and the
// interval counts from the end of the previous run.
//
// Texts are GBK.
class TSMS {
  public:
    TSMS(db::ConnectionParams params, ServiceTimings timings, ServiceOptions options = {},
         std::unique_ptr<platform::SerialPort> port = platform::SerialPort::create());
    ~TSMS(); // ServiceDestroy
    TSMS(const TSMS&) = delete;
    TSMS& operator=(const TSMS&) = delete;

    // Service events.
    void ServiceStart();   // sets Running, arms Timer_Send for the first pass
    void ServiceStop();    // stop warning, clears Running, disarms Timer_Send
    void ServiceDestroy(); // spools the complete reports left in the receive buffer

    // Timer handlers. Failures are reported to the event log; they never leave a handler.
    void Timer1Timer();     // configuration load; retried until it succeeds
    void Timer_SendTimer(); // one send pass over the due rows

    // Writes message (GBK) with level "一般" or "严重" to the event log and the warning table.
    // Database failures go to the caller.
    void WriteWarning(const std::string& message, const std::string& level) {
        m_log.WriteWarning(message, level);
    }

    bool Running() const { return m_running; }
    bool configLoaded() const { return m_configLoaded; }
    const SmsConfig& config() const { return m_config; }
    const ServiceTimings& timings() const { return m_timings; }

  private:
    bool modemSelected() const;

    ServiceTimings m_timings;
    ServiceConnection MyConn;
    MessageStore m_store;
    QueryCommands m_query;
    ServiceLog m_log;
    SmsConfig m_config; // SMSType, SMSCenter, CommPort, url, loginname, password
    ModemLink m_link;
    InboundQueue m_inbound;
    HttpTransport m_httpTransport;
    ModemTransport m_modemTransport;

    QTimer Timer1;
    QTimer Timer_Send;
    bool m_configLoaded = false;
    bool m_running = false;
};

} // namespace mis::sms
