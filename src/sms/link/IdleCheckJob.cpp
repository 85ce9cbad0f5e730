/*
 * Builds one dialogue: an "AT" probe, a switch to text format when the send job has one pending,
 * then a step that makes the link ready.
 */
#include "sms/link/IdleCheckJob.h"

#include "sms/link/LinkConstants.h"
#include "sms/link/SendJob.h"

namespace mis::sms {
using namespace linkdetail;

void IdleCheckJob::run() {
    JobHost::Steps steps;
    steps.push_back(Dialogue::command("AT", kAnswerLimitMs));
    if (m_send.textPending())
        m_send.appendTextSwitch(steps, false);
    steps.push_back(Dialogue::call([this] { m_host.becomeReady(); }));
    m_host.runJob(std::move(steps));
}

} // namespace mis::sms
