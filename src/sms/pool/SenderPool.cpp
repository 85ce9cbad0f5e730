#include "sms/pool/SenderPool.h"

#include "shared/Gbk.h"
#include "sms/modem/AsciiCase.h"

#include <algorithm>

namespace mis::sms {

SenderPool::SenderPool(Clock& clock, ServiceLog& log, const ServiceTimings& timings,
                       const ServiceOptions& options, InboundQueue& inbound, PortFactory ports, Hooks hooks)
    : m_clock(clock), m_log(log), m_timings(timings), m_options(options), m_inbound(inbound),
      m_ports(std::move(ports)), m_hooks(std::move(hooks)) {}

bool SenderPool::isModem(const SmsConfig& row) {
    static const std::string modem = utf8ToGbk("短信猫");
    return row.SMSType == modem;
}

SendLane& SenderPool::addLane() {
    auto lane = std::make_unique<SendLane>();
    SendLane& l = *lane;
    lane->rowTimer = m_clock.createTimer([this, &l] { m_hooks.nextRow(l); });
    m_lanes.push_back(std::move(lane));
    return l;
}

bool SenderPool::build(const std::vector<SmsConfig>& rows, Transport& gateway) {
    // The first row chooses the transport.
    if (rows.empty() || !isModem(rows.front())) {
        addLane().transport = &gateway;
        return true;
    }
    // Port names as Windows takes them: "com3" is "COM3".
    auto sameName = [](const std::string& a, const std::string& b) { return equalsNoCase(a, b); };
    std::vector<std::string> taken;
    for (const SmsConfig& row : rows) {
        if (!isModem(row))
            continue;
        // A port named twice is one modem.
        if (std::any_of(taken.begin(), taken.end(), [&](const std::string& p) { return sameName(p, row.CommPort); }))
            continue;
        // A machine that holds only part of the pool names its modems.
        if (!m_options.ports.empty() &&
            std::none_of(m_options.ports.begin(), m_options.ports.end(),
                         [&](const std::string& p) { return sameName(p, row.CommPort); }))
            continue;
        taken.push_back(row.CommPort);
        addModem(row);
    }
    if (m_lanes.empty()) {
        m_log.severe(utf8ToGbk("本服务没有可用的短信猫：MIS_SMS_PORTS 未列出 SMSConfig 中任何一个短信猫的端口"));
        return false;
    }
    return true;
}

void SenderPool::addModem(const SmsConfig& row) {
    SendLane& l = addLane();
    l.link = std::make_unique<ModemLink>(m_log, m_clock, m_timings, m_options.maxParts, m_ports(row.CommPort));
    l.modemTransport = std::make_unique<ModemTransport>(*l.link);
    l.transport = l.modemTransport.get();
    auto received = [this, &l](const RecvItem& item) {
        l.counts.noteReceived(item.mesg.rfind("+CDS", 0) != 0, m_clock.localText());
    };
    l.link->setReportHandler([this, received](const RecvItem& item) {
        received(item);
        m_inbound.spoolReport(item);
    });
    l.link->setStoredReportHandler([this, received](const RecvItem& item) {
        received(item);
        return m_inbound.spoolStored(item);
    });
    l.link->setChangeHandler([this] { m_hooks.modemChanged(); });
    l.link->OpenModemPort({row.CommPort, row.SMSCenter});
}

size_t SenderPool::modemCount() const {
    return static_cast<size_t>(
        std::count_if(m_lanes.begin(), m_lanes.end(), [](const auto& lane) { return lane->link != nullptr; }));
}

const ModemLink* SenderPool::modem(size_t index) const {
    for (const auto& lane : m_lanes)
        if (lane->link && index-- == 0)
            return lane->link.get();
    return nullptr;
}

void SenderPool::setStopping(bool stopping) {
    for (auto& lane : m_lanes)
        if (lane->link)
            lane->link->setStopping(stopping);
}

void SenderPool::frameRemaining() {
    for (auto& lane : m_lanes)
        if (lane->link)
            lane->link->frameRemaining();
}

} // namespace mis::sms
