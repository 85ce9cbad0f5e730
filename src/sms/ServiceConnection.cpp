#include "sms/ServiceConnection.h"

#include "platform/StopSignal.h"

#include <algorithm>

namespace mis::sms {

namespace {

// A server that is down or hangs costs at most this much of an opening: the service moves on to
// the next one, and a stop request is answered within a few seconds.
constexpr unsigned kConnectSeconds = 3;

db::ConnectionParams bounded(db::ConnectionParams params, unsigned statementSeconds) {
    params.connectTimeoutSeconds = std::min(params.connectTimeoutSeconds, kConnectSeconds);
    params.readTimeoutSeconds = statementSeconds;
    params.writeTimeoutSeconds = statementSeconds;
    return params;
}

// Whether the server may be used: a plain server always; a cluster node (wsrep on) only while
// it is ready, which it is in the Primary component once it has caught up. A node outside the
// Primary component still answers but refuses every statement with 1047.
bool ready(db::Connection& conn) {
    const db::ResultSet on = conn.queryText("SHOW GLOBAL VARIABLES LIKE 'wsrep_on'");
    if (on.empty() || on.text(0, "Value") != "ON")
        return true;
    const db::ResultSet r = conn.queryText("SHOW GLOBAL STATUS LIKE 'wsrep_ready'");
    return !r.empty() && r.text(0, "Value") == "ON";
}

} // namespace

ServiceConnection::ServiceConnection(db::ConnectionParams params)
    : ServiceConnection(std::vector<db::ConnectionParams>{std::move(params)}, kDefaultStatementSeconds) {}

ServiceConnection::ServiceConnection(std::vector<db::ConnectionParams> servers, unsigned statementSeconds) {
    for (db::ConnectionParams& p : servers)
        m_servers.push_back(bounded(std::move(p), statementSeconds));
}

void ServiceConnection::openFirstReady() {
    db::DbError last("no database server is configured", 2003);
    for (const db::ConnectionParams& server : m_servers) {
        try {
            m_conn.open(server);
            m_address = server.address();
            if (ready(m_conn))
                return;
            last = db::DbError(server.address() + ": the cluster node is not ready (not in the Primary "
                                                  "component, or not synced)",
                               1047);
        } catch (const db::DbError& e) {
            // With several servers the failure names the one it is of.
            last = m_servers.size() > 1 ? db::DbError(server.address() + ": " + e.what(), e.code()) : e;
        }
        m_conn.close();
        if (platform::StopSignal::requested())
            break;
    }
    throw last;
}

void ServiceConnection::ensureOpen() {
    if (m_conn.isOpen())
        return;
    // Once the service is asked to stop, a lost server is not waited for again. A connection
    // never tried before still tries once: the warnings' own may first be needed by the stop
    // warning.
    if (m_tried && platform::StopSignal::requested())
        throw db::DbError("the service is stopping; the database is not reconnected", 2006);
    m_tried = true;
    try {
        openFirstReady();
    } catch (const db::DbError&) {
        m_down = true;
        throw;
    }
    if (m_down && !m_reconnecting) {
        m_down = false;
        // The callback writes through this connection; keep it from re-entering this branch.
        m_reconnecting = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{m_reconnecting};
        if (m_onReconnected)
            m_onReconnected();
    }
}

template <typename F> auto ServiceConnection::guarded(F&& f) -> decltype(f()) {
    ensureOpen();
    try {
        return f();
    } catch (const db::DbError& e) {
        if (e.serverUnusable()) {
            // The handle is useless now; the next use opens a new one, on whichever server is
            // ready then.
            m_conn.close();
            m_down = true;
        }
        throw;
    }
}

db::ResultSet ServiceConnection::query(std::string_view sql, const std::vector<db::Param>& params) {
    return guarded([&] { return m_conn.query(sql, params); });
}

uint64_t ServiceConnection::execute(std::string_view sql, const std::vector<db::Param>& params) {
    return guarded([&] { return m_conn.execute(sql, params); });
}

db::ResultSet ServiceConnection::queryText(std::string_view sql) {
    return guarded([&] { return m_conn.queryText(sql); });
}

std::string ServiceConnection::escape(std::string_view value) {
    return guarded([&] { return m_conn.escape(value); });
}

} // namespace mis::sms
