#pragma once
#include "sms/SmsConfig.h"
#include "sms/StatusRow.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mis::sms {

// A queued message whose time has come: a row of sendsms.
struct QueuedMessage {
    long long id = 0;
    std::string destination; // DESTMOBILE
    std::string text;        // MSG
    bool operator==(const QueuedMessage&) const = default;
};

// A row of the warning table as the service writes it.
struct WarningRow {
    std::string level, message, time;
    bool operator==(const WarningRow&) const = default;
};

// What a service finds when it asks for the lease of a row before sending it.
enum class Lease {
    Taken,         // this service holds it now: the row may be sent
    HeldElsewhere, // another service is sending it, or it has its outcome already: skip it
    Abandoned,     // another service took it and its lease ran out without an outcome: that
                   // service stopped during the send, and the message may have gone out
};

// What the service reads from and writes to the database, behind one interface so that the
// service can run against an in-memory store in tests. Texts are GBK; times are local
// "yyyy-mm-dd hh:mm:ss". Failures are thrown (db::DbError for the database).
class SmsStore {
  public:
    virtual ~SmsStore() = default;

    // The gateway configuration: every row of SMSConfig, in the server's order. The first row
    // selects the transport; with the modem, every row whose SMSType is "短信猫" is a modem of
    // the pool.
    virtual std::vector<SmsConfig> loadConfigRows() = 0;
    // Rows never tried whose time has come (sendtime null, dingshi not after now), with an id
    // above afterId: the first limit of them by id. A pass goes through a long queue in such
    // batches.
    virtual std::vector<QueuedMessage> dueRows(const std::string& now, long long afterId, int limit) = 0;
    // The outcome of a send ("发送成功" or "发送失败") on its row; the row's lease ends with it.
    virtual void storeSendResult(long long id, const std::string& sendtime,
                                 const std::string& sendresult) = 0;
    // The same for a send whose outcome nobody knows (its service stopped during it): stored
    // only on a row that has no outcome yet, which it never overwrites.
    virtual void storeUnknownResult(long long id, const std::string& sendtime,
                                    const std::string& sendresult) = 0;
    // Several services share one queue: a row is leased, by holder for seconds, before its
    // first byte goes out, so that no two services send it. A lease held is never taken,
    // whoever holds it; one that ran out is Abandoned and taken over.
    virtual Lease leaseRow(long long id, const std::string& holder, int seconds) = 0;
    // The row was not sent after all and stays due: any service may take it.
    virtual void releaseLease(long long id, const std::string& holder) = 0;
    // The status table: the rows of holder become rows (the server stamps their heartbeat).
    virtual void writeStatus(const std::string& holder, const std::vector<StatusRow>& rows) = 0;
    // One row of the warning table.
    virtual void insertWarning(const std::string& level, const std::string& message,
                               const std::string& time) = 0;
    // Several rows of the warning table, in their order, as insertWarning each; a store may
    // write them together, all or none. On a throw, taken counts those written, from the first.
    virtual void insertWarnings(const std::vector<WarningRow>& rows, size_t& taken) {
        for (const WarningRow& w : rows) {
            insertWarning(w.level, w.message, w.time);
            ++taken;
        }
    }

    // Incoming messages: see MessageStore for each.
    virtual void inTransaction(const std::function<void()>& body) = 0;
    virtual bool receivedStored(const std::string& key) = 0;
    virtual bool claimReceived(const std::string& key, const std::string& now) = 0;
    virtual void forgetOldReceivedKeys() = 0;
    virtual void insertReceived(const std::string& from, const std::string& text,
                                const std::optional<std::string>& stamp, const std::string& now) = 0;
    virtual void insertReceivedWithReply(const std::string& from, const std::string& text,
                                         const std::optional<std::string>& stamp, const std::string& now,
                                         const std::string& reply) = 0;
    virtual void queueReply(const std::string& now, const std::string& last11, const std::string& reply) = 0;
    virtual bool applyReceipt(const std::string& number, const std::string& when,
                              const std::string& status) = 0;
    // The answer to a query command sent by from; empty when from may send none.
    virtual std::string answerQuery(const std::string& from, const std::string& text) = 0;

    // The database has gone away (after a lost connection or a failed opening, until the next
    // successful one): worth waiting for, as opposed to a statement the server refuses.
    virtual bool isDown() const = 0;
};

} // namespace mis::sms
