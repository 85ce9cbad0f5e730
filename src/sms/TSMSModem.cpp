// The modem transport of TSMS: the hooks the send pass, the configuration load and the timers
// call. Minimal for now; the modem link fills them in.
#include "sms/TSMS.h"

namespace mis::sms {

// Called by Timer1Timer when SMSType selects the modem. Hook: open SMSPort on m_commPort.port
// (at least 4 characters), hold DTR and RTS off, initialise the modem, write the warnings.
void TSMS::OpenModemPort() {}

// Called by the send pass for each due row when SMSType selects the modem. Hook: the PDU
// dialogue, with processing waits (processEvents) where received data must come in and
// plainSleep elsewhere. Until then every modem send fails, and the pass marks the row so.
void TSMS::SendByModem(const std::string&, const std::string&, const std::string&) {
    SendOK = false;
}

void TSMS::SMSPortRxChar() {
    RecvBuffer += SMSPort.readAll().toStdString();
}

void TSMS::timDataTimer() {
    timData.stop();
    // Hook: frame at most one report out of RecvBuffer into RecvList.
    timData.start();
}

void TSMS::DealdataTimerTimer() {
    DealdataTimer.stop();
    // Hook: decode and store the first item of RecvList; a failure costs only that item.
    if (!RecvList.empty())
        RecvList.pop_front();
    DealdataTimer.start();
}

} // namespace mis::sms
