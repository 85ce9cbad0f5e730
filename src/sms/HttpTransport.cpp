#include "sms/HttpTransport.h"

#include "platform/StopSignal.h"

#include <QMetaObject>

namespace mis::sms {

HttpTransport::HttpTransport(const SmsConfig& config, int connectTimeoutMs, int totalTimeoutMs)
    : m_config(config), m_http(connectTimeoutMs, totalTimeoutMs) {
    m_http.setAbort([] { return platform::StopSignal::requested(); });
}

void HttpTransport::send(const std::string& destination, const std::string& text, HandOver handOver,
                         Done done) {
    const std::string body = HttpGateway::formBody(m_config.loginname, m_config.password, destination, text);
    if (platform::StopSignal::requested() || !handOver()) {
        done(Outcome::NotSent);
        return;
    }
    attempt(body, 1, done);
}

Transport::Outcome HttpTransport::outcomeOf(const HttpGateway::Result& answer) {
    switch (answer.kind) {
    case HttpGateway::Result::Kind::NotConnected:
        return Outcome::Failed;
    case HttpGateway::Result::Kind::NoAnswer:
        return Outcome::Unknown;
    case HttpGateway::Result::Kind::Answered:
        break;
    }
    if (answer.status >= 200 && answer.status < 300)
        return HttpGateway::accepted(answer.body) ? Outcome::Sent : Outcome::Failed;
    // The gateway failed while it handled the request: it may have queued the message first
    // (and a proxy's 502 or 504 says the gateway behind it may have it).
    if (answer.status >= 500)
        return Outcome::Unknown;
    // Refused before it was handled (4xx), or sent elsewhere (3xx; not followed).
    return Outcome::Failed;
}

void HttpTransport::attempt(const std::string& body, int number, const Done& done) {
    const HttpGateway::Result result = m_http.post(m_config.url, body);
    if (result.kind != HttpGateway::Result::Kind::NotConnected) {
        done(outcomeOf(result));
        return;
    }
    // Nothing of it left, so another post cannot send it twice.
    if (platform::StopSignal::requested()) {
        done(Outcome::NotSent); // the row stays due for the next start
        return;
    }
    if (number >= kAttempts) {
        done(Outcome::Failed);
        return;
    }
    // The next post after the events that came meanwhile (a modem's reports wait for no post).
    QMetaObject::invokeMethod(
        &m_context, [this, body, number, done] { attempt(body, number + 1, done); }, Qt::QueuedConnection);
}

} // namespace mis::sms
