// AT+CSQ, AT+CREG? and AT+COPS? to an idle modem; what it does not answer stays unknown.
#include "sms/link/SignalPollJob.h"

#include "sms/link/LinkConstants.h"
#include "sms/modem/NetworkAnswers.h"

#include <memory>

namespace mis::sms {
using namespace linkdetail;

// Asks an idle modem for signal strength, registration and operator in one job, then hands the
// link back as ready. Each command's handler fills one shared Signal, and a final call step stores
// it whole. The next poll is timed from the start of this run.
void SignalPollJob::run() {
    m_nextMs = m_host.clock().nowMs() + m_everyMs;
    auto info = [](const std::optional<AtAnswer>& a, const char* prefix) {
        return a && a->ok() ? a->infoLine(prefix) : std::string();
    };
    // Shared so that all three handlers fill the same Signal, which outlives run() until the job
    // ends.
    auto signal = std::make_shared<Signal>();
    JobHost::Steps steps;
    steps.push_back(Dialogue::command("AT+CSQ", kAnswerLimitMs, [=](const std::optional<AtAnswer>& a) {
        signal->rssi = ParseCsq(info(a, "+CSQ:"));
    }));
    steps.push_back(Dialogue::command("AT+CREG?", kAnswerLimitMs, [=](const std::optional<AtAnswer>& a) {
        signal->registration = ParseCreg(info(a, "+CREG:"));
    }));
    steps.push_back(Dialogue::command("AT+COPS?", kAnswerLimitMs, [=](const std::optional<AtAnswer>& a) {
        signal->operatorName = ParseCops(info(a, "+COPS:")).value_or(std::string());
    }));
    steps.push_back(Dialogue::call([this, signal] {
        // Replaced only here, after all three answers, so a half-filled Signal is never seen.
        m_signal = *signal;
        m_host.becomeReady();
    }));
    m_host.runJob(std::move(steps));
}

} // namespace mis::sms
