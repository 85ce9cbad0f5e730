#pragma once
#include "sms/SmsStore.h"

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mis::test {

// The service's tables in memory, for running the service in-process. The database can be
// taken away (every call fails as on a lost connection) and brought back. Texts are GBK as in
// the real tables.
class FakeSmsStore : public sms::SmsStore {
  public:
    struct Row {
        long long id = 0;
        std::string destination, text;
        std::string dingshi; // due from this time on
        std::optional<std::string> sendtime, sendresult, resulttime;
    };
    struct Warning {
        std::string level, message, time;
    };
    struct Received {
        std::string from, text;
        std::optional<std::string> stamp;
        std::string recvTime;
        std::optional<std::string> reply;
    };

    // A row of sendsms, due from dingshi on; returns its id.
    long long queue(const std::string& destination, const std::string& text, const std::string& dingshi = "");
    // The same with the id given (one below those queued already, as another writer's
    // transaction that committed late).
    long long queueWithId(long long id, const std::string& destination, const std::string& text,
                          const std::string& dingshi = "");
    const Row& row(long long id) const;
    // How often the due rows were asked for (also while the database is down), the most rows
    // one answer held, and how often the old received keys were forgotten.
    int dueQueries() const { return m_dueQueries; }
    size_t largestDueBatch() const { return m_largestDueBatch; }
    // How often a lease was asked for, also while the database is down.
    int leaseAttempts() const { return m_leaseAttempts; }
    int prunes() const { return m_prunes; }
    size_t rowCount() const { return m_rows.size(); }
    // How often the service stored an outcome on the row (once is right).
    int resultWrites(long long id) const;

    void setDown(bool down) { m_down = down; }
    // Runs before every warning and every result is written: (what, GBK text or result).
    void setBeforeWrite(std::function<void(const std::string& what, const std::string& text)> hook) {
        m_beforeWrite = std::move(hook);
    }
    // The seconds of the last lease taken on a row.
    int leaseSeconds(long long id) const;
    // Every lease runs out now, as when its holder stopped long ago.
    void expireLeases();
    // The holder of a row's lease; empty when none.
    std::string leaseHolder(long long id) const;
    void setConfig(std::optional<sms::SmsConfig> config) {
        m_config.clear();
        if (config)
            m_config.push_back(std::move(*config));
    }
    // Every row of SMSConfig, for a pool of modems.
    void setConfigRows(std::vector<sms::SmsConfig> rows) { m_config = std::move(rows); }
    // The status rows holder wrote last, and how often it wrote them.
    std::vector<sms::StatusRow> statusRows(const std::string& holder) const;
    int statusWrites() const { return m_statusWrites; }
    // The answer to query commands (GBK); empty: no mobile is registered.
    void setAnswer(std::string answer) { m_answer = std::move(answer); }

    const std::vector<Warning>& warnings() const { return m_warnings; }
    // The rows of each write of several warnings, in order.
    const std::vector<size_t>& warningWrites() const { return m_warningWrites; }
    const std::vector<Received>& received() const { return m_received; }
    // The query commands the service asked answers for (sender, whole text), in order.
    const std::vector<std::pair<std::string, std::string>>& queries() const { return m_queries; }
    // The warnings' messages, as UTF-8, for matchers.
    std::vector<std::string> warningTexts() const;

    std::vector<sms::SmsConfig> loadConfigRows() override;
    std::vector<sms::QueuedMessage> dueRows(const std::string& now, long long afterId, int limit) override;
    void storeSendResult(long long id, const std::string& sendtime, const std::string& sendresult) override;
    void storeUnknownResult(long long id, const std::string& sendtime,
                            const std::string& sendresult) override;
    sms::Lease leaseRow(long long id, const std::string& holder, int seconds) override;
    void releaseLease(long long id, const std::string& holder) override;
    void writeStatus(const std::string& holder, const std::vector<sms::StatusRow>& rows) override;
    void insertWarning(const std::string& level, const std::string& message,
                       const std::string& time) override;
    void insertWarnings(const std::vector<sms::WarningRow>& rows, size_t& taken) override {
        m_warningWrites.push_back(rows.size());
        SmsStore::insertWarnings(rows, taken);
    }
    void inTransaction(const std::function<void()>& body) override;
    bool receivedStored(const std::string& key) override;
    bool claimReceived(const std::string& key, const std::string& now) override;
    void forgetOldReceivedKeys() override {
        reach();
        ++m_prunes;
    }
    void insertReceived(const std::string& from, const std::string& text,
                        const std::optional<std::string>& stamp, const std::string& now) override;
    void insertReceivedWithReply(const std::string& from, const std::string& text,
                                 const std::optional<std::string>& stamp, const std::string& now,
                                 const std::string& reply) override;
    void queueReply(const std::string& now, const std::string& last11, const std::string& reply) override;
    bool applyReceipt(const std::string& number, const std::string& when, const std::string& status) override;
    std::string answerQuery(const std::string& from, const std::string& text) override;
    bool isDown() const override { return m_down; }

  private:
    void reach() const; // throws as a lost connection does while the database is down
    void storeResult(long long id, const std::string& sendtime, const std::string& sendresult,
                     bool (*applies)(const Row&));

    std::atomic<bool> m_down = false; // a test may take the database away from a peer's thread
    std::function<void(const std::string&, const std::string&)> m_beforeWrite;
    std::map<long long, int> m_leaseSeconds;
    std::vector<sms::SmsConfig> m_config;
    std::map<std::string, std::vector<sms::StatusRow>> m_status;
    int m_statusWrites = 0;
    int m_dueQueries = 0;
    size_t m_largestDueBatch = 0;
    int m_leaseAttempts = 0;
    int m_prunes = 0;
    std::string m_answer;
    long long m_nextId = 1;
    std::vector<Row> m_rows;
    std::map<long long, int> m_resultWrites;
    std::vector<Warning> m_warnings;
    std::vector<size_t> m_warningWrites;
    std::vector<Received> m_received;
    std::vector<std::pair<std::string, std::string>> m_queries;
    std::set<std::string> m_keys;
    struct LeaseEntry {
        std::string holder;
        bool running = true;
    };
    std::map<long long, LeaseEntry> m_leases;
};

} // namespace mis::test
