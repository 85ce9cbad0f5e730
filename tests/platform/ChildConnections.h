#pragma once
#include "support/CoreApp.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <string>

namespace mis::test {

// Where the processes of a tree started from the child program ("connect PORT") connect: a
// process's connection ends when the process does, so a test sees each one go without asking
// the system about process ids.
class ChildConnections {
  public:
    ChildConnections() {
        coreApp();
        m_server.listen(QHostAddress::LocalHost);
    }
    std::string port() const { return std::to_string(m_server.serverPort()); }

    // The next process that connects, once it says it is up; null when none does in time.
    QTcpSocket* accept() {
        if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(60000))
            return nullptr;
        QTcpSocket* s = m_server.nextPendingConnection();
        while (s->bytesAvailable() < 2)
            if (!s->waitForReadyRead(60000))
                return nullptr;
        return s;
    }

    // True once the process at the far end has gone (its end of the connection closed).
    static bool ended(QTcpSocket* s) {
        if (s->state() == QAbstractSocket::UnconnectedState)
            return true;
        return s->waitForDisconnected(60000) || s->state() == QAbstractSocket::UnconnectedState;
    }

  private:
    QTcpServer m_server;
};

} // namespace mis::test
