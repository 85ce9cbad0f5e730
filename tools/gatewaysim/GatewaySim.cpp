#include "gatewaysim/GatewaySim.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <cctype>
#include <cstdlib>

namespace mis::tools {
namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

std::string decodeComponent(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+')
            out += ' ';
        else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else
            out += s[i];
    }
    return out;
}

} // namespace

std::string GatewaySim::Request::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

GatewaySim::GatewaySim() : m_server(new QTcpServer) {
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            m_buffers[socket];
            QObject::connect(socket, &QTcpSocket::readyRead, m_server,
                             [this, socket] { onReadable(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, m_server, [this, socket] {
                m_buffers.erase(socket);
                socket->deleteLater();
            });
        }
    });
}

GatewaySim::~GatewaySim() {
    delete m_server;
}

bool GatewaySim::listen(const QHostAddress& address, quint16 port) {
    return m_server->listen(address, port);
}

quint16 GatewaySim::port() const {
    return m_server->serverPort();
}

void GatewaySim::close() {
    m_server->close();
}

void GatewaySim::queueReplies(std::vector<Reply> replies) {
    std::lock_guard lock(m_mutex);
    m_queued.assign(replies.begin(), replies.end());
}

void GatewaySim::setDefaultReply(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_default = std::move(reply);
}

void GatewaySim::setResponder(std::function<Reply(const Request&)> responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void GatewaySim::setLog(std::function<void(const Request&, const Reply&)> log) {
    std::lock_guard lock(m_mutex);
    m_log = std::move(log);
}

std::vector<GatewaySim::Request> GatewaySim::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void GatewaySim::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void GatewaySim::onReadable(QTcpSocket* socket) {
    std::string& buf = m_buffers[socket];
    const QByteArray data = socket->readAll();
    buf.append(data.constData(), static_cast<size_t>(data.size()));
    const auto headEnd = buf.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return;
    Request r;
    const std::string head = buf.substr(0, headEnd);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
    if (s1 != std::string::npos && s2 != s1) {
        r.method = requestLine.substr(0, s1);
        r.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
        r.version = requestLine.substr(s2 + 1);
    }
    while (lineEnd != std::string::npos) {
        const size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line =
            head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos)
            r.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
        lineEnd = next;
    }
    const size_t length = std::strtoul(r.header("content-length").c_str(), nullptr, 10);
    if (buf.size() < headEnd + 4 + length)
        return; // the body is still coming
    r.body = buf.substr(headEnd + 4, length);
    buf.clear();
    answer(socket, std::move(r));
}

void GatewaySim::answer(QTcpSocket* socket, Request request) {
    Reply reply;
    std::function<void(const Request&, const Reply&)> log;
    std::function<Reply(const Request&)> responder;
    {
        std::lock_guard lock(m_mutex);
        responder = m_responder;
        if (!responder && !m_queued.empty()) {
            reply = m_queued.front();
            m_queued.pop_front();
        } else if (!responder) {
            reply = m_default;
        }
        m_requests.push_back(request);
        log = m_log;
    }
    if (responder)
        reply = responder(request);
    if (log)
        log(request, reply);
    if (reply.silent)
        return; // keep the connection and say nothing; the client's time-out ends it
    if (reply.hangUp) {
        socket->disconnectFromHost();
        return;
    }
    std::string response =
        "HTTP/1.0 " + std::to_string(reply.status) + " " + reason(reply.status) +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(reply.body.size()) +
        "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(response.data(), static_cast<qint64>(response.size()));
    socket->disconnectFromHost();
}

std::vector<std::pair<std::string, std::string>> GatewaySim::decodeForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t pos = 0;
    while (pos < body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos)
            amp = body.size();
        const std::string part = body.substr(pos, amp - pos);
        if (!part.empty()) {
            const auto eq = part.find('=');
            fields.emplace_back(decodeComponent(part.substr(0, eq)),
                                eq == std::string::npos ? std::string()
                                                        : decodeComponent(part.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return fields;
}

} // namespace mis::tools
