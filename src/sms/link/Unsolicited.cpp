// Lines the modem sends that answer no command in hand: notices, restart banners, the late answer
// of a send given up, report headers the reader could not frame. One table routes them by kind
// and prefix; the first row that matches takes the line. A new notice is a new row.
#include "sms/link/LinkConstants.h"
#include "sms/link/ModemLink.h"
#include "sms/modem/AsciiCase.h"
#include "sms/modem/AtError.h"

#include <array>

namespace mis::sms {
using namespace linkdetail;

void ModemLink::unsolicited(const ModemEvent& e) {
    enum class From { Banner, Notice, Stray };
    struct Route {
        From from;
        std::string_view prefix; // "": any line
        bool (ModemLink::*when)();
        void (ModemLink::*handler)(const std::string& line);
    };
    static const std::array<Route, 8> kRoutes = {{
        // The modem restarted and forgot its settings (RDY, +CFUN: 1, SMS Ready...).
        {From::Banner, "", nullptr, &ModemLink::modemRestarted},
        // A new message waits in the store (3GPP TS 27.005 3.4.1).
        {From::Notice, "+CMTI:", nullptr, &ModemLink::storeNotice},
        // While a send given up is still owed its answer, every stray line may be that answer.
        {From::Stray, "", &ModemLink::owed, &ModemLink::lateAnswerLine},
        // A report header that cannot be framed is dropped so that later reports get through.
        {From::Stray, "+CMT:", nullptr, &ModemLink::unframedHeader},
        {From::Stray, "+CMGR:", nullptr, &ModemLink::unframedHeader},
        {From::Stray, "+CMGL:", nullptr, &ModemLink::unframedHeader},
        {From::Stray, "+CDS:", nullptr, &ModemLink::unframedHeader},
        {From::Stray, "+CBM:", nullptr, &ModemLink::unframedHeader},
    }};
    // Other notices (RING, +CLIP, +CDSI...) and stray lines (late answers, noise) mean nothing.
    const From from = e.kind == ModemEvent::Kind::Stray ? From::Stray : e.banner ? From::Banner : From::Notice;
    for (const Route& r : kRoutes) {
        if (r.from != from || !startsNoCase(e.line, r.prefix) || (r.when && !(this->*r.when)()))
            continue;
        (this->*r.handler)(e.line);
        return;
    }
}

bool ModemLink::owed() {
    return m_send.owed();
}

void ModemLink::storeNotice(const std::string& line) {
    const std::optional<StoredNotice> notice = ParseCmti(line);
    if (!notice)
        return;
    m_store.noticed(*notice);
    // Read at once when idle; otherwise once the job in hand (a send) is done.
    runNext(false);
}

void ModemLink::modemRestarted(const std::string& sign) {
    // It forgot echo, text format, AT+CSDH and AT+CNMI: new messages now go to its store.
    if (m_startUp.restarted())
        m_log.normal(m_commPort.port + G("：短信猫已重新启动（") + sign + G("），重新初始化"));
    m_store.forgetMemory();
    m_dialogue.setFormat(0);
    runNext(false);
}

void ModemLink::echoCameBack() {
    modemRestarted(G("命令回显"));
}

void ModemLink::lateAnswerLine(const std::string& line) {
    m_send.lateAnswer(trimmedLine(line));
}

void ModemLink::unframedHeader(const std::string& line) {
    m_log.severe(G("短信报告头无法识别，已丢弃：") + line);
}

} // namespace mis::sms
