#pragma once
#include "shared/db/Connection.h"
#include "sms/SmsConfig.h"
#include "sms/SmsStore.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace mis::sms {

class ServiceConnection;

// Every statement the service sends to the message store tables. Each value travels as a bound
// parameter, so quotes, backslashes and GBK characters whose trail byte equals the quote or the
// backslash are stored exactly as given. Times are texts "yyyy-mm-dd hh:mm:ss" (local time).
// Failures are db::DbError.
//
// A statement given up on (the connection went away, or its answer took longer than the
// statement limit) may have been committed all the same. Every write here is therefore keyed or
// idempotent, and the writes that must reach the table (outcomes, leases given back, status,
// warnings, received messages) are run again once on the next ready server, and up to three
// times after a deadlock or a failed cluster certification.
class MessageStore {
  public:
    explicit MessageStore(ServiceConnection& conn) : m_conn(conn) {}

    // "select  * from SMSConfig": every row, in the server's order.
    std::vector<SmsConfig> loadConfigRows();

    // Queued rows whose time has come and that were never tried; with afterId and limit, the
    // first limit of those with a higher id, by id.
    db::ResultSet dueRows(const std::string& now);
    db::ResultSet dueRows(const std::string& now, long long afterId, int limit);

    // Outcome of a send, on the row fetched by dueRows; ends the row's lease.
    void storeSendResult(long long id, const std::string& sendtime, const std::string& sendresult);
    void storeUnknownResult(long long id, const std::string& sendtime, const std::string& sendresult);
    // The lease of a due row in the service's own table sendsmslease (created on first use):
    // the row is locked (skipped when another service holds the lock), then the lease is taken
    // unless another holder's lease still runs. Times are the server's, one clock for every
    // machine.
    Lease leaseRow(long long id, const std::string& holder, int seconds);
    void releaseLease(long long id, const std::string& holder);

    // A received message, without and with the answer to a query command; a stamp of nullopt
    // leaves SendTime null.
    void insertReceived(const std::string& from, const std::string& text,
                        const std::optional<std::string>& stamp, const std::string& now);
    void insertReceivedWithReply(const std::string& from, const std::string& text,
                                 const std::optional<std::string>& stamp, const std::string& now,
                                 const std::string& reply);

    // Runs body as one transaction: committed when it returns, rolled back when it throws; run
    // again as above, so body must be idempotent (the received messages' key makes it so).
    // Inside another transaction, body runs as part of that one.
    void inTransaction(const std::function<void()>& body);
    // Received messages are stored once each under a key (the spool id of the report that
    // brought them), kept in the service's own table "recvsmskey", created when missing.
    // receivedStored: whether key was stored already. claimReceived, inside the transaction
    // that stores the message: records key, false when it was there already.
    bool receivedStored(const std::string& key);
    bool claimReceived(const std::string& key, const std::string& now);
    // Forgets keys stored more than 30 days ago: no spool holds their reports any more.
    void forgetOldReceivedKeys();

    // The answer to a query command, queued for a later send pass to the sender's last 11 digits.
    void queueReply(const std::string& now, const std::string& last11, const std::string& reply);

    // A delivery receipt: the newest row sent to number before the end of the minute when that
    // has no receipt yet gets resulttime and the status. False when there is no such row.
    bool applyReceipt(const std::string& number, const std::string& when, const std::string& status);

    // The registration of a mobile allowed to send query commands.
    db::ResultSet commandSender(const std::string& from);
    // The commands whose keyword occurs in the command text.
    db::ResultSet commandLookup(const std::string& commandText);

    // The status table smsstatus (the service's own, created on first use): in one transaction
    // the rows of holder become rows (stored under holder and its port, their heartbeat the
    // server's now, with the address of the database server in use); other holders' rows are
    // never written. After it, rows of other holders of the same hosts whose heartbeat is more
    // than 10 minutes old go: an earlier run of a service on that machine left them, and no
    // running service's row is that old. Rows of other machines are never touched.
    void writeStatus(const std::string& holder, const std::vector<StatusRow>& rows);
    // Every row of the status table, with its heartbeat and age (by the server's clock), by host,
    // service and port: a service's own row (port empty) before its modems.
    std::vector<StatusRow> readStatus();

    // One row of the warning table, WarningType "短信服务". A warning whose write failed is
    // written again under the same key (in the service's own table smswarningkey) when the next
    // write is of the same warning, so it is stored once even if the failed write was committed.
    void insertWarning(const std::string& level, const std::string& message, const std::string& time);
    // Several, in their order, in one transaction: every row or none. Keyed as above: rows whose
    // write failed are written again under their keys when the next write begins with them.
    void insertWarnings(const std::vector<WarningRow>& rows);

    // Id of a fetched row.
    static long long rowId(const db::ResultSet& rows, size_t row);

  private:
    // f, run again after a rollback by the server (up to three times in all) and once after the
    // server became unusable (on the next ready one); f must be idempotent.
    template <typename F> auto retried(F&& f) -> decltype(f());
    // f once more after adding the column the status table gained, for a table of an earlier
    // version.
    template <typename F> auto withStatusTable(F&& f) -> decltype(f());
    // Leases this service may hold without knowing it (the insert was given up on): given back
    // before the row is leased again.
    void releaseUncertainLeases();
    // f, and once more after creating the service's own table it needs when the server says
    // there is no such table.
    template <typename F> auto withOwnTable(const char* createTable, F&& f) -> decltype(f());

    ServiceConnection& m_conn;
    int m_transactionDepth = 0;
    std::set<std::pair<long long, std::string>> m_uncertainLeases; // (id, holder)
    struct KeyedWarning {
        WarningRow row;
        std::string key;
        bool uncertain = false; // a write of it may have been committed
    };
    std::vector<KeyedWarning> m_pendingWarnings; // the rows of the last write that failed
};

} // namespace mis::sms
