#pragma once
#include "shared/db/ConnectionParams.h"
#include "sms/MessageStore.h"
#include "sms/QueryCommands.h"
#include "sms/ServiceConnection.h"
#include "sms/SmsStore.h"

namespace mis::sms {

// The service's store on the MariaDB server: one connection (reopened after the server went
// away, on the first of the servers that is ready), the statements of MessageStore, the query
// commands. The service has two: one for everything but the warnings, one for the warnings.
class SqlSmsStore : public SmsStore {
  public:
    explicit SqlSmsStore(db::ConnectionParams params);
    SqlSmsStore(std::vector<db::ConnectionParams> servers, unsigned statementSeconds);

    // Called right after the connection came back after it had been lost.
    void setOnReconnected(std::function<void()> callback) { m_conn.setOnReconnected(std::move(callback)); }

    std::vector<SmsConfig> loadConfigRows() override { return m_store.loadConfigRows(); }
    std::vector<QueuedMessage> dueRows(const std::string& now, long long afterId, int limit) override;
    void storeSendResult(long long id, const std::string& sendtime, const std::string& sendresult) override {
        m_store.storeSendResult(id, sendtime, sendresult);
    }
    void storeUnknownResult(long long id, const std::string& sendtime,
                            const std::string& sendresult) override {
        m_store.storeUnknownResult(id, sendtime, sendresult);
    }
    Lease leaseRow(long long id, const std::string& holder, int seconds) override {
        return m_store.leaseRow(id, holder, seconds);
    }
    void releaseLease(long long id, const std::string& holder) override { m_store.releaseLease(id, holder); }
    void writeStatus(const std::string& holder, const std::vector<StatusRow>& rows) override {
        m_store.writeStatus(holder, rows);
    }
    void insertWarning(const std::string& level, const std::string& message,
                       const std::string& time) override {
        m_store.insertWarning(level, message, time);
    }
    // In one transaction: every row or none.
    void insertWarnings(const std::vector<WarningRow>& rows, size_t& taken) override {
        m_store.insertWarnings(rows);
        taken = rows.size();
    }
    void inTransaction(const std::function<void()>& body) override { m_store.inTransaction(body); }
    bool receivedStored(const std::string& key) override { return m_store.receivedStored(key); }
    bool claimReceived(const std::string& key, const std::string& now) override {
        return m_store.claimReceived(key, now);
    }
    void forgetOldReceivedKeys() override { m_store.forgetOldReceivedKeys(); }
    void insertReceived(const std::string& from, const std::string& text,
                        const std::optional<std::string>& stamp, const std::string& now) override {
        m_store.insertReceived(from, text, stamp, now);
    }
    void insertReceivedWithReply(const std::string& from, const std::string& text,
                                 const std::optional<std::string>& stamp, const std::string& now,
                                 const std::string& reply) override {
        m_store.insertReceivedWithReply(from, text, stamp, now, reply);
    }
    void queueReply(const std::string& now, const std::string& last11, const std::string& reply) override {
        m_store.queueReply(now, last11, reply);
    }
    bool applyReceipt(const std::string& number, const std::string& when,
                      const std::string& status) override {
        return m_store.applyReceipt(number, when, status);
    }
    std::string answerQuery(const std::string& from, const std::string& text) override {
        return m_query.AnswerQuery(from, text);
    }
    bool isDown() const override { return m_conn.isDown(); }

  private:
    ServiceConnection m_conn; // MyConn
    MessageStore m_store;
    QueryCommands m_query;
};

} // namespace mis::sms
