#pragma once
#include <string>

namespace mis::sms {

// What one modem (or the HTTP gateway) did today, for the status table. The counts start again
// at local midnight and at the service's start; the last times stay. Times are local
// "yyyy-mm-dd hh:mm:ss".
struct DayCounts {
    std::string day; // "yyyy-mm-dd" the counts belong to
    int sent = 0;
    int failed = 0;
    int received = 0;
    std::string lastSend;
    std::string lastReceived;

    void roll(const std::string& now) {
        if (now.compare(0, 10, day) == 0)
            return;
        day = now.substr(0, 10);
        sent = failed = received = 0;
    }
    void noteSend(bool ok, const std::string& now) {
        roll(now);
        ++(ok ? sent : failed);
        lastSend = now;
    }
    // A message, or (message false) a delivery report.
    void noteReceived(bool message, const std::string& now) {
        roll(now);
        if (message)
            ++received;
        lastReceived = now;
    }
};

} // namespace mis::sms
