#include "sms/ServiceConnection.h"

namespace mis::sms {

ServiceConnection::ServiceConnection(db::ConnectionParams params) : m_params(std::move(params)) {}

void ServiceConnection::ensureOpen() {
    if (m_conn.isOpen())
        return;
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
