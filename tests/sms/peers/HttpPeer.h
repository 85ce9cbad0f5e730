#pragma once
#include "gatewaysim/GatewaySim.h"
#include "sms/peers/PeerThread.h"

#include <memory>
#include <string>

namespace mis::test {

// The HTTP gateway of the tests: a GatewaySim on 127.0.0.1 (a free port) on a thread of its
// own, recording every request.
class HttpPeer {
  public:
    HttpPeer();
    ~HttpPeer();

    tools::GatewaySim& sim() { return *m_sim; } // accessors are thread-safe
    std::string url(const std::string& path = "/sms") const;
    quint16 port() const { return m_port; }
    // Refuses connections on its port until listening again (on the same port).
    void stopListening();
    bool listenAgain();

  private:
    PeerThread m_thread;
    std::unique_ptr<tools::GatewaySim> m_sim;
    quint16 m_port = 0;
};

} // namespace mis::test
