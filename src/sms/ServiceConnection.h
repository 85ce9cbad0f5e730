#pragma once
#include "shared/db/Connection.h"

#include <functional>

namespace mis::sms {

// The service's one database connection (MyConn). It opens on first use and, once the server
// has gone away (restarted, network down), on the next use after that, so the service never
// needs a restart of its own. A failing statement is not retried: the failure goes to the
// caller as before, and only the following use reconnects.
class ServiceConnection {
  public:
    explicit ServiceConnection(db::ConnectionParams params);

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
    // True after a lost connection or a failed opening, until the next successful opening.
    bool isDown() const { return m_down; }

  private:
    void ensureOpen();
    template <typename F> auto guarded(F&& f) -> decltype(f());

    db::ConnectionParams m_params;
    db::Connection m_conn;
    bool m_down = false;
    bool m_reconnecting = false;
    std::function<void()> m_onReconnected;
};

} // namespace mis::sms
