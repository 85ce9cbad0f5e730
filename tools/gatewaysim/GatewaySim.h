#pragma once
#include <QHostAddress>
#include <QObject>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace mis::tools {

// A small HTTP server that takes form posts the way an SMS gateway does and answers each with
// a scripted reply. It records every request it received. Lives on the thread that created it;
// the accessors may be called from any thread.
class GatewaySim {
  public:
    struct Reply {
        int status = 200;
        std::string body = "0";
        bool silent = false; // accept the request and never answer
        bool hangUp = false; // read the request and close the connection without an answer
    };
    struct Request {
        std::string method, target, version;        // from the request line
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
        std::string header(const std::string& lowerName) const;
    };

    GatewaySim();
    ~GatewaySim();
    GatewaySim(const GatewaySim&) = delete;
    GatewaySim& operator=(const GatewaySim&) = delete;

    // Listens on address:port (0 picks a free port); false when that fails.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    // Stops listening: new connections are refused; those accepted already go on.
    void close();

    // Replies used in turn for the next requests; the default reply afterwards.
    void queueReplies(std::vector<Reply> replies);
    void setDefaultReply(Reply reply);
    // Chooses the reply to each request instead of the queue and the default (called on the
    // server's thread; it may block it).
    void setResponder(std::function<Reply(const Request&)> responder);
    // Called for each complete request with the reply it gets (on the server's thread).
    void setLog(std::function<void(const Request&, const Reply&)> log);

    std::vector<Request> requests() const;
    void clearRequests();

    // Fields of an application/x-www-form-urlencoded body ('+' is a blank, %XX a byte), in order.
    static std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& body);

  private:
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket, Request request);

    QTcpServer* m_server;
    mutable std::mutex m_mutex;
    std::deque<Reply> m_queued;
    Reply m_default;
    std::vector<Request> m_requests;
    std::function<void(const Request&, const Reply&)> m_log;
    std::function<Reply(const Request&)> m_responder;
    std::map<QTcpSocket*, std::string> m_buffers;
};

} // namespace mis::tools
