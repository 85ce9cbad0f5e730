#include "sms/MessageStore.h"

#include "shared/Gbk.h"
#include "sms/DestinationNumber.h"
#include "sms/ServiceConnection.h"

#include <cstdlib>

namespace mis::sms {

namespace {

// The service's own tables, created on first use: the keys of the received messages it stored,
// and the leases of the rows it sends (the management application owns sendsms).
constexpr const char* kKeyTable =
    "CREATE TABLE IF NOT EXISTS recvsmskey (spoolid CHAR(16) NOT NULL PRIMARY KEY, "
    "storedtime DATETIME NOT NULL) DEFAULT CHARSET=gbk";
constexpr const char* kLeaseTable =
    "CREATE TABLE IF NOT EXISTS sendsmslease (id BIGINT NOT NULL PRIMARY KEY, holder VARCHAR(100) NOT NULL, "
    "until DATETIME NOT NULL, fingerprint CHAR(32) NOT NULL) ENGINE=InnoDB DEFAULT CHARSET=gbk";

// What tells a row of sendsms (as s) from another that later got its id.
std::string rowFingerprint() {
    return "md5(concat_ws(0x1f, s.DESTMOBILE, s.MSG, ifnull(s.SubmitTime,''), ifnull(s.Operator,''), "
           "s.dingshi))";
}

} // namespace

std::vector<SmsConfig> MessageStore::loadConfigRows() {
    db::ResultSet r = m_conn.query("select  * from SMSConfig");
    std::vector<SmsConfig> rows;
    for (size_t i = 0; i < r.rowCount(); ++i) {
        auto column = [&](const char* name) {
            return r.columnIndex(name) >= 0 ? r.text(i, name) : std::string();
        };
        SmsConfig c;
        c.SMSType = column("SMSType");
        c.SMSCenter = column("SMSCenter");
        c.CommPort = column("CommPort");
        c.url = column("url");
        c.loginname = column("loginname");
        c.password = column("password");
        rows.push_back(std::move(c));
    }
    return rows;
}

void MessageStore::writeStatus(const std::string&, const std::vector<StatusRow>&) {
    // TODO(status table): written by the status work in hand.
}

std::vector<StatusRow> MessageStore::readStatus() {
    return {};
}

db::ResultSet MessageStore::dueRows(const std::string& now) {
    return m_conn.query("select * from sendsms where sendtime is null and dingshi<=?", {now});
}

void MessageStore::storeSendResult(long long id, const std::string& sendtime, const std::string& sendresult) {
    m_conn.execute("update sendsms set sendtime=?, sendresult=? where id=?", {sendtime, sendresult, id});
    withOwnTable(kLeaseTable, [&] { m_conn.execute("delete from sendsmslease where id=?", {id}); });
}

Lease MessageStore::leaseRow(long long id, const std::string& holder, int seconds) {
    return withOwnTable(kLeaseTable, [&] {
        Lease lease = Lease::HeldElsewhere;
        inTransaction([&] {
            // Another service leasing the row right now holds its lock: skipped, not waited for.
            if (m_conn
                    .query("select id from sendsms where id=? and sendtime is null for update skip locked",
                           {id})
                    .empty())
                return;
            // A lease names the row by its id and its contents: one left from before the table
            // was emptied (ids start again) belongs to another row and counts for nothing.
            const db::ResultSet held = m_conn.query(
                "select l.holder, l.until > now() as running from sendsmslease l join sendsms s on s.id=l.id "
                "where l.id=? and l.fingerprint=" +
                    rowFingerprint() + " for update",
                {id});
            if (!held.empty() && held.text(0, "holder") != holder) {
                if (held.text(0, "running") == "1")
                    return;
                lease = Lease::Abandoned;
                return;
            }
            m_conn.execute("insert into sendsmslease (id,holder,until,fingerprint) select s.id, ?, "
                           "now() + interval ? second, " +
                               rowFingerprint() +
                               " from sendsms s where s.id=? "
                               "on duplicate key update holder=values(holder), until=values(until), "
                               "fingerprint=values(fingerprint)",
                           {holder, seconds, id});
            lease = Lease::Taken;
        });
        return lease;
    });
}

void MessageStore::releaseLease(long long id, const std::string& holder) {
    withOwnTable(kLeaseTable, [&] {
        m_conn.execute("delete from sendsmslease where id=? and holder=?", {id, holder});
    });
}

namespace {

db::Param orNull(const std::optional<std::string>& v) {
    return v ? db::Param(*v) : db::Param(nullptr);
}

constexpr unsigned kNoSuchTable = 1146;
constexpr unsigned kDuplicateKey = 1062;

} // namespace

void MessageStore::insertReceived(const std::string& from, const std::string& text,
                                  const std::optional<std::string>& stamp, const std::string& now) {
    m_conn.execute("INSERT INTO RECVSMS (sendsmsid,clientname,linkerid,FROMMOBILE,MSG,SendTime,RecvTime) "
                   "VALUES (0,'',0,?,?,?,?)",
                   {from, text, orNull(stamp), now});
}

void MessageStore::insertReceivedWithReply(const std::string& from, const std::string& text,
                                           const std::optional<std::string>& stamp, const std::string& now,
                                           const std::string& reply) {
    m_conn.execute(
        "INSERT INTO RECVSMS (sendsmsid,clientname,linkerid,FROMMOBILE,MSG,SendTime,RecvTime,ReplyMSG) "
        "VALUES (0,'',0,?,?,?,?,?)",
        {from, text, orNull(stamp), now, reply});
}

void MessageStore::inTransaction(const std::function<void()>& body) {
    m_conn.queryText("START TRANSACTION");
    try {
        body();
    } catch (...) {
        try {
            m_conn.queryText("ROLLBACK");
        } catch (const std::exception&) {
            // a lost connection has rolled it back already
        }
        throw;
    }
    m_conn.queryText("COMMIT");
}

template <typename F> auto MessageStore::withOwnTable(const char* createTable, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const db::DbError& e) {
        if (e.code() != kNoSuchTable)
            throw;
    }
    // The management application's schema does not know the table; it is the service's own.
    // Only used outside a transaction: creating a table ends one.
    m_conn.execute(createTable);
    return f();
}

bool MessageStore::receivedStored(const std::string& key) {
    return withOwnTable(kKeyTable, [&] {
        return !m_conn.query("select spoolid from recvsmskey where spoolid=?", {key}).empty();
    });
}

bool MessageStore::claimReceived(const std::string& key, const std::string& now) {
    try {
        m_conn.execute("insert into recvsmskey (spoolid,storedtime) values (?,?)", {key, now});
        return true;
    } catch (const db::DbError& e) {
        if (e.code() == kDuplicateKey)
            return false;
        throw;
    }
}

void MessageStore::forgetOldReceivedKeys() {
    withOwnTable(kKeyTable, [&] {
        m_conn.execute("delete from recvsmskey where storedtime < now() - interval 30 day");
    });
}

void MessageStore::queueReply(const std::string& now, const std::string& last11, const std::string& reply) {
    m_conn.execute("INSERT INTO SendSMS (Operator,SubmitTime,DestMobile,MSG) VALUES (?,?,?,?)",
                   {utf8ToGbk("手机查询"), now, last11, reply});
}

bool MessageStore::applyReceipt(const std::string& number, const std::string& when,
                                const std::string& status) {
    // The receipt's time has minutes only: a message sent within that minute, seconds later
    // than its start, is one it may report on.
    // Destinations are stored as written ("+86 139-1234-5678") and sent normalised; the receipt
    // names the number sent to. Rows whose destination holds its last four digits in order are
    // candidates; the newest whose destination reads as the same number is the one.
    const DestinationNumber wanted = DestinationNumber::parse(number);
    const std::string target = wanted.valid() ? wanted.number() : number;
    std::string pattern = "%";
    for (char c : target.substr(target.size() < 4 ? 0 : target.size() - 4))
        pattern +=
            (c == '%' || c == '_' || c == '\\') ? std::string("\\") + c + "%" : std::string(1, c) + "%";
    db::ResultSet r = m_conn.query("select id, destmobile from sendsms where destmobile like ? and "
                                   "sendtime<date_add(?, interval 1 minute) and resulttime is null "
                                   "order by id desc limit 100",
                                   {pattern, when});
    for (size_t i = 0; i < r.rowCount(); ++i) {
        const std::string stored = r.text(i, "destmobile");
        const DestinationNumber n = DestinationNumber::parse(stored);
        if ((n.valid() ? n.number() : stored) != target)
            continue;
        m_conn.execute("update sendsms set resulttime=?, sendresult=? where id=?",
                       {when, status, rowId(r, i)});
        return true;
    }
    return false;
}

db::ResultSet MessageStore::commandSender(const std::string& from) {
    return m_conn.query("select * from smscmdmobile where  mobile=?", {from});
}

db::ResultSet MessageStore::commandLookup(const std::string& commandText) {
    return m_conn.query("select * from smscmd where    ? like concat( concat('%',cmd),'%')", {commandText});
}

void MessageStore::insertWarning(const std::string& level, const std::string& message,
                                 const std::string& time) {
    m_conn.execute("insert into warning (WarningType,WarningLevel,WarningMSG,WarningTime) values (?,?,?,?)",
                   {utf8ToGbk("短信服务"), level, message, time});
}

long long MessageStore::rowId(const db::ResultSet& rows, size_t row) {
    return std::atoll(rows.text(row, "id").c_str());
}

} // namespace mis::sms
