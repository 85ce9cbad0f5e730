#pragma once
#include "sms/link/JobHost.h"

#include <optional>
#include <string>

namespace mis::sms {

// What an idle modem says of the network (3GPP TS 27.007 8.5, 7.2, 7.3), for the status table.
class SignalPollJob {
  public:
    struct Signal {
        std::optional<int> rssi;         // <rssi> of +CSQ, 0 .. 31; nullopt: unknown (99, no answer)
        std::optional<int> registration; // <stat> of +CREG
        std::string operatorName;        // <oper> of +COPS, as the modem gives it
        bool operator==(const Signal&) const = default;
    };

    SignalPollJob(JobHost& host, qint64 everyMs) : m_host(host), m_everyMs(everyMs) {}

    void run();
    // When an idle modem is asked next.
    qint64 nextMs() const { return m_nextMs; }
    const Signal& signal() const { return m_signal; }
    // What the readiness check saw of the registration.
    void noteRegistration(int stat) { m_signal.registration = stat; }
    // The link is lost: nothing is known any more.
    void forget() { m_signal = Signal{}; }

  private:
    JobHost& m_host;
    const qint64 m_everyMs;
    Signal m_signal;
    qint64 m_nextMs = 0;
};

} // namespace mis::sms
