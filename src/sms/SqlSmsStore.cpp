#include "sms/SqlSmsStore.h"

namespace mis::sms {

SqlSmsStore::SqlSmsStore(db::ConnectionParams params)
    : m_conn(std::move(params)), m_store(m_conn), m_query(m_conn, m_store) {}

SqlSmsStore::SqlSmsStore(std::vector<db::ConnectionParams> servers, unsigned statementSeconds)
    : m_conn(std::move(servers), statementSeconds), m_store(m_conn), m_query(m_conn, m_store) {}

std::vector<QueuedMessage> SqlSmsStore::dueRows(const std::string& now, long long afterId, int limit) {
    const db::ResultSet rows = m_store.dueRows(now, afterId, limit);
    std::vector<QueuedMessage> out;
    out.reserve(rows.rowCount());
    for (size_t i = 0; i < rows.rowCount(); ++i)
        out.push_back({MessageStore::rowId(rows, i), rows.text(i, "DESTMOBILE"), rows.text(i, "MSG")});
    return out;
}

} // namespace mis::sms
