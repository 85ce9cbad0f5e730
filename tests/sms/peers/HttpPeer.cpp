#include "sms/peers/HttpPeer.h"

#include <stdexcept>

namespace mis::test {

HttpPeer::HttpPeer() {
    bool ok = false;
    m_thread.run([&] {
        m_sim = std::make_unique<tools::GatewaySim>();
        ok = m_sim->listen(QHostAddress::LocalHost, 0);
        m_port = m_sim->port();
    });
    if (!ok)
        throw std::runtime_error("the HTTP peer cannot listen");
}

HttpPeer::~HttpPeer() {
    m_thread.run([&] { m_sim.reset(); });
}

void HttpPeer::stopListening() {
    m_thread.run([&] { m_sim->close(); });
}

bool HttpPeer::listenAgain() {
    bool ok = false;
    m_thread.run([&] { ok = m_sim->listen(QHostAddress::LocalHost, m_port); });
    return ok;
}

std::string HttpPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

} // namespace mis::test
