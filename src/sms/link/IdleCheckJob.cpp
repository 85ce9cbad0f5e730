// An idle modem that has said nothing for the timings' modemIdleMs is asked "AT": a silent one
// is lost (the engine's resync finds it). A modem left in PDU format after a send is switched
// back to text format here, at every try until it takes it.
#include "sms/link/LinkConstants.h"
#include "sms/link/ModemLink.h"

namespace mis::sms {
using namespace linkdetail;

void ModemLink::checkIdleModem() {
    Steps steps;
    steps.push_back(command("AT", kAnswerLimitMs));
    if (m_textPending)
        appendFormatSwitch(steps, "1", [this](bool switched) {
            m_textPending = !switched;
            if (switched)
                m_log.normal(m_commPort.port + G("：初始化成功"));
        });
    steps.push_back(call([this] { becomeReady(); }));
    startDialogue(State::Busy, std::move(steps), [this](Abort why) { lostInDialogue(why); });
}

} // namespace mis::sms
