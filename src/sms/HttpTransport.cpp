#include "sms/HttpTransport.h"

#include "platform/StopSignal.h"

namespace mis::sms {

HttpTransport::HttpTransport(const SmsConfig& config, int connectTimeoutMs, int totalTimeoutMs)
    : m_config(config), m_http(connectTimeoutMs, totalTimeoutMs) {
    m_http.setAbort([] { return platform::StopSignal::requested(); });
}

void HttpTransport::send(const std::string& destination, const std::string& text, HandOver handOver,
                         Done done) {
    const std::string body = HttpGateway::formBody(m_config.loginname, m_config.password, destination, text);
    if (!handOver()) {
        done(Outcome::NotSent);
        return;
    }
    bool accepted = false;
    bool tried = false;
    // Every attempt counts, answered or not; no pause between them.
    for (int attempt = 0; attempt < 3 && !accepted && !platform::StopSignal::requested(); ++attempt) {
        tried = true;
        accepted = HttpGateway::accepted(m_http.post(m_config.url, body));
    }
    if (!accepted && platform::StopSignal::requested()) {
        // A stop cut the exchange short before the gateway had its say: the post may have
        // reached it.
        done(tried ? Outcome::Unknown : Outcome::NotSent);
        return;
    }
    done(accepted ? Outcome::Sent : Outcome::Failed);
}

} // namespace mis::sms
