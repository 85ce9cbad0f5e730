#pragma once
#include "sms/ModemLink.h"
#include "sms/Transport.h"

namespace mis::sms {

// Messages through the GSM modem. Not ready while a dialogue runs; away while the modem is lost
// or cannot send (every row stays due until it is back).
class ModemTransport : public Transport {
  public:
    explicit ModemTransport(ModemLink& link) : m_link(link) {}
    bool ready() const override { return m_link.ready(); }
    bool away() const override {
        return m_link.lost() || m_link.state() == ModemLink::State::Closed ||
               m_link.state() == ModemLink::State::NotReady;
    }
    void send(const std::string& destination, const std::string& text, HandOver handOver,
              Done done) override {
        // The link runs handOver just before the first PDU's Ctrl-Z: nothing leaves before.
        m_link.SendByModem(destination, text, std::move(handOver),
                           [done = std::move(done)](ModemLink::Outcome o) {
                               switch (o) {
                               case ModemLink::Outcome::Sent:
                                   return done(Outcome::Sent);
                               case ModemLink::Outcome::Failed:
                                   return done(Outcome::Failed);
                               case ModemLink::Outcome::NotSent:
                                   return done(Outcome::NotSent);
                               case ModemLink::Outcome::Unknown:
                                   return done(Outcome::Unknown);
                               }
                           });
    }

  private:
    ModemLink& m_link;
};

} // namespace mis::sms
