#pragma once
#include <QObject>
#include <QThread>
#include <functional>

namespace mis::test {

// A thread with its own Qt event loop for a network peer, so the peer keeps answering while
// the test's own thread blocks on the service process or the database.
class PeerThread {
  public:
    PeerThread();
    ~PeerThread();
    PeerThread(const PeerThread&) = delete;
    PeerThread& operator=(const PeerThread&) = delete;

    // Runs f on the peer thread and waits for it.
    void run(const std::function<void()>& f);
    // Runs f on the peer thread later, without waiting.
    void post(std::function<void()> f);

  private:
    QThread m_thread;
    QObject* m_context;
};

} // namespace mis::test
