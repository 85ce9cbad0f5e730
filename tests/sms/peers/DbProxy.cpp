#include "sms/peers/DbProxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace mis::test {

struct DbProxy::Impl {
    quint16 serverPort;
    QTcpServer server;
    std::vector<QTcpSocket*> sockets;
    bool frozen = false;
    bool refusing = false;
    QByteArray loseAfter;          // see loseAnswerTo; empty when not armed
    std::vector<QTcpSocket*> deaf; // clients whose answers are dropped
    std::atomic<int>& refused;
    std::atomic<qint64>& held;

    Impl(quint16 port, std::atomic<int>& refusedCount, std::atomic<qint64>& heldCount)
        : serverPort(port), refused(refusedCount), held(heldCount) {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* client = server.nextPendingConnection()) {
                if (refusing) {
                    ++refused;
                    client->abort();
                    client->deleteLater();
                    continue;
                }
                auto* upstream = new QTcpSocket;
                sockets.push_back(client);
                sockets.push_back(upstream);
                QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream] {
                    if (frozen) {
                        held += client->bytesAvailable();
                        return;
                    }
                    const QByteArray bytes = client->readAll();
                    if (!loseAfter.isEmpty() && bytes.contains(loseAfter)) {
                        loseAfter.clear();
                        deaf.push_back(client);
                    }
                    upstream->write(bytes);
                });
                QObject::connect(upstream, &QTcpSocket::readyRead, upstream, [this, client, upstream] {
                    if (frozen)
                        held += upstream->bytesAvailable();
                    else if (std::find(deaf.begin(), deaf.end(), client) != deaf.end())
                        held += upstream->readAll().size();
                    else
                        client->write(upstream->readAll());
                });
                QObject::connect(client, &QTcpSocket::disconnected, upstream,
                                 [upstream] { upstream->disconnectFromHost(); });
                QObject::connect(upstream, &QTcpSocket::disconnected, client,
                                 [client] { client->disconnectFromHost(); });
                // Data the client sent before the upstream connection stood goes out once it does.
                QObject::connect(upstream, &QTcpSocket::connected, upstream,
                                 [client, upstream] { upstream->write(client->readAll()); });
                upstream->connectToHost(QHostAddress::LocalHost, serverPort);
            }
        });
    }
    ~Impl() { cutAll(); }

    void cutAll() {
        deaf.clear();
        for (QTcpSocket* s : sockets) {
            s->abort();
            s->deleteLater();
        }
        sockets.clear();
    }
};

DbProxy::DbProxy(unsigned serverPort) {
    bool ok = false;
    m_thread.run([&] {
        m_impl = std::make_unique<Impl>(static_cast<quint16>(serverPort), m_refused, m_held);
        ok = m_impl->server.listen(QHostAddress::LocalHost, 0);
        m_port = m_impl->server.serverPort();
    });
    if (!ok)
        throw std::runtime_error("the database relay cannot listen");
}

DbProxy::~DbProxy() {
    m_thread.run([&] { m_impl.reset(); });
}

void DbProxy::cut() {
    auto body = [this] {
        m_impl->refusing = true;
        m_impl->cutAll();
    };
    if (QThread::currentThread() == m_impl->server.thread())
        body();
    else
        m_thread.run(body);
}

void DbProxy::freeze() {
    m_thread.run([this] { m_impl->frozen = true; });
}

void DbProxy::loseAnswerTo(const QByteArray& marker) {
    m_thread.run([this, marker] { m_impl->loseAfter = marker; });
}

void DbProxy::restore() {
    m_thread.run([this] { m_impl->refusing = false; });
}

} // namespace mis::test
