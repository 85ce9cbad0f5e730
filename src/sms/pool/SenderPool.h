#pragma once
#include "shared/Clock.h"
#include "sms/InboundQueue.h"
#include "sms/ServiceLog.h"
#include "sms/ServiceOptions.h"
#include "sms/ServiceTimings.h"
#include "sms/SmsConfig.h"
#include "sms/outgoing/SendLane.h"
#include "platform/SerialPort.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mis::sms {

// The senders of the service: with the modem, one link per SMSConfig row of type "短信猫"
// (a port named twice is one modem; a machine that holds only part of the pool names its
// modems), each with its own start-up, recovery and incoming reports; otherwise the HTTP
// gateway, one sender. Every modem's reports go to the one inbound queue, so each message is
// stored once, whichever modem it came on.
class SenderPool {
  public:
    using PortFactory = std::function<std::unique_ptr<platform::SerialPort>(const std::string& commPort)>;
    struct Hooks {
        std::function<void(SendLane&)> nextRow; // a lane's row timer
        std::function<void()> modemChanged;     // a modem settled anew: the status rows soon
    };

    SenderPool(Clock& clock, ServiceLog& log, const ServiceTimings& timings, const ServiceOptions& options,
               InboundQueue& inbound, PortFactory ports, Hooks hooks);

    // The configuration is loaded: the senders it names. With the modem, false when none of
    // its modems is this service's (a severe warning says so).
    bool build(const std::vector<SmsConfig>& rows, Transport& gateway);

    std::vector<std::unique_ptr<SendLane>>& lanes() { return m_lanes; }
    const std::vector<std::unique_ptr<SendLane>>& lanes() const { return m_lanes; }
    size_t modemCount() const;
    const ModemLink* modem(size_t index) const;
    void setStopping(bool stopping);
    // Complete reports still waiting on the ports go to the spool.
    void frameRemaining();

    static bool isModem(const SmsConfig& row);

  private:
    SendLane& addLane();
    void addModem(const SmsConfig& row);

    Clock& m_clock;
    ServiceLog& m_log;
    const ServiceTimings& m_timings;
    const ServiceOptions& m_options;
    InboundQueue& m_inbound;
    PortFactory m_ports;
    Hooks m_hooks;
    std::vector<std::unique_ptr<SendLane>> m_lanes;
};

} // namespace mis::sms
