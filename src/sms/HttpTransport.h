#pragma once
#include "sms/HttpGateway.h"
#include "sms/SmsConfig.h"
#include "sms/Transport.h"

#include <QObject>

namespace mis::sms {

// Messages through the HTTP gateway of the configuration, posted once: an answer beginning with
// "0" accepts, any other answer refuses. A post that may have reached the gateway (some of the
// request went out and no whole answer came back, or the gateway failed while handling it) is
// never posted again: it ends Unknown, since a second post could send the message twice. Only a
// post of which nothing left (no connection) is tried again, up to three posts in all, each
// after the thread's pending events. Each post is bounded by its connect and total time-outs;
// a stop aborts a post in progress.
class HttpTransport : public Transport {
  public:
    static constexpr int kAttempts = 3;

    HttpTransport(const SmsConfig& config, int connectTimeoutMs, int totalTimeoutMs);
    bool ready() const override { return true; }
    bool away() const override { return false; }
    void send(const std::string& destination, const std::string& text, HandOver handOver, Done done) override;

    // What an answer of the gateway makes of the message.
    static Outcome outcomeOf(const HttpGateway::Result& answer);

  private:
    void attempt(const std::string& body, int number, const Done& done);

    const SmsConfig& m_config;
    HttpGateway m_http;
    QObject m_context; // a retry waiting for its turn goes with the transport
};

} // namespace mis::sms
