#pragma once
#include "sms/link/JobHost.h"

namespace mis::sms {

class SendJob;

// An idle modem that has said nothing for a while is asked "AT": a silent one is lost (the
// engine's resync finds it). A modem left in PDU format after a send is switched back to text
// format here, at every try until it takes it.
class IdleCheckJob {
  public:
    IdleCheckJob(JobHost& host, SendJob& send) : m_host(host), m_send(send) {}
    void run();

  private:
    JobHost& m_host;
    SendJob& m_send;
};

} // namespace mis::sms
