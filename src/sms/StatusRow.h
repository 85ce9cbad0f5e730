#pragma once
#include <optional>
#include <string>

namespace mis::sms {

// One row of the status table smsstatus, which operators and the management application read:
// a modem of a service, or the service itself (port empty). Texts are GBK; times local
// "yyyy-mm-dd hh:mm:ss", empty when there was none yet.
struct StatusRow {
    std::string host;   // the machine the service runs on
    std::string holder; // the service, as it names itself in the leases of its rows
    std::string port;   // the modem's CommPort; empty on the service's own row
    // Modem: "ready", "sending", "not-ready", "lost", "recovering", "closed".
    // Service: "running", "stopping".
    std::string state;
    std::optional<int> signal;       // AT+CSQ <rssi>: 0 .. 31; nullopt when unknown (99)
    std::optional<int> registration; // AT+CREG? <stat>: 1 home, 5 roaming, others not registered
    std::string operatorName;        // AT+COPS? <oper>
    int sentToday = 0;
    int failedToday = 0;
    int receivedToday = 0;
    std::string lastSend;     // the last message sent (or failed)
    std::string lastReceived; // the last message or delivery report received
    // Read back only: when the service last wrote the row (the server's clock), and how long
    // ago that was. A service that runs writes its rows every minute, sending or not.
    std::string heartbeat;
    long long ageSeconds = 0;
    // Read back only: the database server ("host:port") the service used for the write.
    std::string server;
    bool operator==(const StatusRow&) const = default;
};

} // namespace mis::sms
