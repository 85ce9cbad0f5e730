#pragma once
#include "sms/ModemLink.h"
#include "sms/SmsConfig.h"
#include "sms/Transport.h"

namespace mis::sms {

// Messages through the GSM modem, with the service centre of the configuration. Not ready while
// the modem is away (every row stays due) or while a dialogue runs.
class ModemTransport : public Transport {
  public:
    ModemTransport(const SmsConfig& config, ModemLink& link) : m_config(config), m_link(link) {}
    bool ready() const override { return m_link.ready(); }
    Outcome send(const std::string& destination, const std::string& text) override {
        return m_link.SendByModem(destination, m_config.SMSCenter, text) ? Outcome::Sent : Outcome::Failed;
    }

  private:
    const SmsConfig& m_config;
    ModemLink& m_link;
};

} // namespace mis::sms
