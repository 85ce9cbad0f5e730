#include "sms/status/StatusRows.h"

#include <algorithm>

namespace mis::sms {
namespace {

std::string linkState(const ModemLink& link, bool sending) {
    switch (link.state()) {
    case ModemLink::State::Closed:
        return "closed";
    case ModemLink::State::Initialising:
    case ModemLink::State::Recovering:
        return "recovering";
    case ModemLink::State::NotReady:
        return "not-ready";
    case ModemLink::State::Lost:
        return "lost";
    case ModemLink::State::Busy:
        // A check of a modem that cannot send (SIM, network) is no sign that it can.
        if (link.settledState() == ModemLink::State::NotReady)
            return "not-ready";
        break;
    case ModemLink::State::Ready:
        break;
    }
    return sending ? "sending" : "ready";
}

} // namespace

std::vector<StatusRow> statusRows(const std::string& host, const std::string& serviceName, bool running,
                                  const std::vector<std::unique_ptr<SendLane>>& lanes, const std::string& now) {
    StatusRow service;
    service.host = host;
    service.holder = serviceName;
    service.state = running ? "running" : "stopping";
    std::vector<StatusRow> rows(1);
    for (const auto& lane : lanes) {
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
        row.host = host;
        row.holder = serviceName;
        row.port = link.portName();
        row.state = linkState(link, lane->sending);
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

} // namespace mis::sms
