#pragma once
#include "shared/db/Connection.h"

#include <functional>
#include <string>
#include <vector>

namespace mis::sms {

// A database connection of the service (MyConn; the warnings have a second one), to the first
// of its servers (in order of preference) that answers and is ready: a node of a cluster only
// while it belongs to the Primary component and is synced. It opens on first use and, once the
// server has gone away (restarted, network down, a cluster node that stopped serving), on the
// next use after that, trying the servers again in order, so the service never needs a restart
// of its own. A failing statement is not retried here: the failure goes to the caller, and only
// the following use reconnects.
class ServiceConnection {
  public:
    // Longest wait for one statement's answer by default: above a cluster's failure detection
    // (Galera holds commits about 6 s while it decides that a node is gone), so that a commit
    // held up by it is waited for rather than given up on and written again.
    static constexpr unsigned kDefaultStatementSeconds = 10;

    explicit ServiceConnection(db::ConnectionParams params);
    // servers must not be empty. statementSeconds bounds the wait for one statement's answer;
    // an opening waits at most 3 s per server.
    ServiceConnection(std::vector<db::ConnectionParams> servers, unsigned statementSeconds);

    // Called right after a reconnection that followed a lost connection or a failed opening,
    // before the statement that caused it runs.
    void setOnReconnected(std::function<void()> callback) { m_onReconnected = std::move(callback); }

    db::ResultSet query(std::string_view sql, const std::vector<db::Param>& params = {});
    uint64_t execute(std::string_view sql, const std::vector<db::Param>& params = {});
    db::ResultSet queryText(std::string_view sql);
    // Escapes a value for a quoted string literal in the connection's character set (opens the
    // connection first: the escaping depends on it).
    std::string escape(std::string_view value);

    bool isOpen() const { return m_conn.isOpen(); }
    // True after a lost connection, an unusable server or a failed opening, until the next
    // successful opening.
    bool isDown() const { return m_down; }
    // "host:port" of the server in use, or of the last one used; empty before the first opening.
    std::string serverAddress() const { return m_address; }

  private:
    void ensureOpen();
    // Opens the first server that answers and is ready; throws the last failure when none is.
    void openFirstReady();
    template <typename F> auto guarded(F&& f) -> decltype(f());

    std::vector<db::ConnectionParams> m_servers;
    db::Connection m_conn;
    std::string m_address;
    bool m_down = false;
    bool m_tried = false; // an opening was tried
    bool m_reconnecting = false;
    std::function<void()> m_onReconnected;
};

} // namespace mis::sms
