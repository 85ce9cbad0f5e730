// What an idle modem says of the network (3GPP TS 27.007 8.5, 7.2, 7.3), for the status table.
#include "sms/link/LinkConstants.h"
#include "sms/link/ModemLink.h"
#include "sms/modem/NetworkAnswers.h"

namespace mis::sms {
using namespace linkdetail;

void ModemLink::askSignal() {
    m_nextSignalMs = m_clock.nowMs() + m_timings.statusMs;
    // What the modem does not answer stays unknown.
    auto info = [](const std::optional<AtAnswer>& a, const char* prefix) {
        return a && a->ok() ? a->infoLine(prefix) : std::string();
    };
    auto signal = std::make_shared<Signal>();
    Steps steps;
    steps.push_back(command("AT+CSQ", kAnswerLimitMs, [=](const std::optional<AtAnswer>& a) {
        signal->rssi = ParseCsq(info(a, "+CSQ:"));
    }));
    steps.push_back(command("AT+CREG?", kAnswerLimitMs, [=](const std::optional<AtAnswer>& a) {
        signal->registration = ParseCreg(info(a, "+CREG:"));
    }));
    steps.push_back(command("AT+COPS?", kAnswerLimitMs, [=](const std::optional<AtAnswer>& a) {
        signal->operatorName = ParseCops(info(a, "+COPS:")).value_or(std::string());
    }));
    steps.push_back(call([this, signal] {
        m_signal = *signal;
        becomeReady();
    }));
    startDialogue(State::Busy, std::move(steps), [this](Abort why) { lostInDialogue(why); });
}

} // namespace mis::sms
