#include "sms/HttpTransport.h"

#include "platform/StopSignal.h"

namespace mis::sms {

HttpTransport::HttpTransport(const SmsConfig& config, int connectTimeoutMs, int totalTimeoutMs)
    : m_config(config), m_http(connectTimeoutMs, totalTimeoutMs) {
    m_http.setAbort([] { return platform::StopSignal::requested(); });
}

Transport::Outcome HttpTransport::send(const std::string& destination, const std::string& text) {
    const std::string body = HttpGateway::formBody(m_config.loginname, m_config.password, destination, text);
    bool accepted = false;
    // Every attempt counts, answered or not; no pause between them.
    for (int attempt = 0; attempt < 3 && !accepted && !platform::StopSignal::requested(); ++attempt)
        accepted = HttpGateway::accepted(m_http.post(m_config.url, body));
    // A stop cut the transfer short before the gateway had its say.
    if (!accepted && platform::StopSignal::requested())
        return Outcome::Undecided;
    return accepted ? Outcome::Sent : Outcome::Failed;
}

} // namespace mis::sms
