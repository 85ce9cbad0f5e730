#pragma once
#include "sms/peers/PeerThread.h"

#include <QtGlobal>
#include <atomic>
#include <memory>

namespace mis::test {

// A TCP relay in front of the test database server, so a test can take the database away from
// the service (every connection cut, new ones refused, as during a server restart) and give it
// back, without touching the server the other tests use.
class DbProxy {
  public:
    explicit DbProxy(unsigned serverPort);
    ~DbProxy();

    quint16 port() const { return m_port; }
    // Cuts every relayed connection and refuses new ones (each is closed as soon as it is
    // accepted, and counted). Thread-safe.
    void cut();
    // Accepts connections again on the same port. Thread-safe.
    void restore();
    // Keeps every connection open and accepts new ones, but passes nothing on either way: a
    // server that hangs. Thread-safe.
    void freeze();
    // The next request that contains marker reaches the server, but neither its answer nor
    // anything after it comes back on that connection: a statement the server carried out whose
    // end the client never learns. Other connections are not affected. Thread-safe.
    void loseAnswerTo(const QByteArray& marker);

    // Connections the service tried while the database was cut: its attempts to get it back.
    int refusedConnections() const { return m_refused.load(); }
    // Bytes held back while the server hung, either way: a request, or the answer to one that
    // was on its way, that the service now waits for.
    qint64 heldBytes() const { return m_held.load(); }

  private:
    struct Impl;
    PeerThread m_thread;
    std::unique_ptr<Impl> m_impl;
    quint16 m_port = 0;
    std::atomic<int> m_refused = 0;
    std::atomic<qint64> m_held = 0;
};

} // namespace mis::test
