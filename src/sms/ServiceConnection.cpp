#include "sms/ServiceConnection.h"

#include "platform/StopSignal.h"

#include <algorithm>

namespace mis::sms {

namespace {

// A server that hangs (frozen, or a relay that passes nothing on) must not hold the service
// longer than this on one statement or one connection attempt: a stop request is answered
// within a few seconds.
constexpr unsigned kServerWaitSeconds = 3;

db::ConnectionParams bounded(db::ConnectionParams params) {
    params.connectTimeoutSeconds = std::min(params.connectTimeoutSeconds, kServerWaitSeconds);
    params.readTimeoutSeconds = kServerWaitSeconds;
    params.writeTimeoutSeconds = kServerWaitSeconds;
    return params;
}

} // namespace

ServiceConnection::ServiceConnection(db::ConnectionParams params) : m_params(bounded(std::move(params))) {}

void ServiceConnection::ensureOpen() {
    if (m_conn.isOpen())
        return;
    // Once the service is asked to stop, a lost server is not waited for again.
    if (platform::StopSignal::requested())
        throw db::DbError("the service is stopping; the database is not reconnected", 2006);
    try {
        m_conn.open(m_params);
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
        if (e.connectionLost()) {
            // The handle is useless now; the next use opens a new one.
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
