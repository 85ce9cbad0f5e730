#pragma once
#include "sms/HttpGateway.h"
#include "sms/SmsConfig.h"
#include "sms/Transport.h"

namespace mis::sms {

// Messages through the HTTP gateway of the configuration: up to three posts, the first answer
// beginning with "0" accepts. Each post is bounded by its connect and total time-outs; a stop
// aborts a post in progress.
class HttpTransport : public Transport {
  public:
    HttpTransport(const SmsConfig& config, int connectTimeoutMs, int totalTimeoutMs);
    bool ready() const override { return true; }
    bool away() const override { return false; }
    void send(const std::string& destination, const std::string& text, HandOver handOver,
              Done done) override;

  private:
    const SmsConfig& m_config;
    HttpGateway m_http;
};

} // namespace mis::sms
