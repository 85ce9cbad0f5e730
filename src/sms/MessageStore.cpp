#include "sms/MessageStore.h"

#include "shared/Gbk.h"
#include "sms/DestinationNumber.h"
#include "sms/ServiceConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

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
// The status rows each service writes every minute: one of its own (port empty) and one per
// modem. `signal` is a reserved word and stays quoted.
constexpr const char* kStatusTable =
    "CREATE TABLE IF NOT EXISTS smsstatus (host VARCHAR(255) NOT NULL, holder VARCHAR(100) NOT NULL, "
    "port VARCHAR(255) NOT NULL DEFAULT '', state VARCHAR(20) NOT NULL, `signal` INT NULL, "
    "registration INT NULL, operator VARCHAR(100) NOT NULL DEFAULT '', sent_today INT NOT NULL DEFAULT 0, "
    "failed_today INT NOT NULL DEFAULT 0, received_today INT NOT NULL DEFAULT 0, last_send DATETIME NULL, "
    "last_received DATETIME NULL, heartbeat DATETIME NOT NULL, dbserver VARCHAR(255) NOT NULL DEFAULT '', "
    "PRIMARY KEY (holder, port)) ENGINE=InnoDB DEFAULT CHARSET=gbk";
// The status table as earlier versions created it lacks the server's address.
constexpr const char* kStatusServerColumn =
    "ALTER TABLE smsstatus ADD COLUMN IF NOT EXISTS dbserver VARCHAR(255) NOT NULL DEFAULT ''";
// The key of every warning row the service wrote, so that a write given up on and made again
// stores one row (the management application owns the warning table).
constexpr const char* kWarningKeyTable =
    "CREATE TABLE IF NOT EXISTS smswarningkey (keyid CHAR(32) NOT NULL PRIMARY KEY, "
    "storedtime DATETIME NOT NULL) ENGINE=InnoDB DEFAULT CHARSET=gbk";
// A service that runs writes every minute: rows of this machine older than this are left by a
// service here that stopped, or whose journal moved (its holder names it), and will not be
// written again.
constexpr int kStaleStatusMinutes = 10;

constexpr unsigned kNoSuchTable = 1146;
constexpr unsigned kNoSuchColumn = 1054;
// Attempts of a write the server rolled back (deadlock, cluster certification).
constexpr int kRollbackAttempts = 3;
constexpr unsigned kDuplicateKey = 1062;
// A deadlock; on a cluster node also a write that lost the certification to another node's.
constexpr unsigned kDeadlock = 1213;

// What tells a row of sendsms (as s) from another that later got its id.
std::string rowFingerprint() {
    return "md5(concat_ws(0x1f, s.DESTMOBILE, s.MSG, ifnull(s.SubmitTime,''), ifnull(s.Operator,''), "
           "s.dingshi))";
}

// 128 random bits as 32 hex digits.
std::string randomKey() {
    static std::mt19937_64 random{std::random_device{}()};
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return text;
}

} // namespace

template <typename F> auto MessageStore::retried(F&& f) -> decltype(f()) {
    bool movedOn = false;
    for (int attempt = 1;; ++attempt) {
        try {
            return f();
        } catch (const db::DbError& e) {
            // Inside a transaction, the whole transaction is what runs again.
            if (m_transactionDepth > 0)
                throw;
            if (e.rolledBack() && attempt < kRollbackAttempts)
                continue;
            if (e.serverUnusable() && !movedOn) {
                movedOn = true;
                continue;
            }
            throw;
        }
    }
}

template <typename F> auto MessageStore::withStatusTable(F&& f) -> decltype(f()) {
    return withOwnTable(kStatusTable, [&] {
        try {
            return f();
        } catch (const db::DbError& e) {
            if (e.code() != kNoSuchColumn)
                throw;
        }
        m_conn.execute(kStatusServerColumn);
        return f();
    });
}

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

namespace {

db::Param orNull(const std::optional<int>& v) {
    return v ? db::Param(static_cast<long long>(*v)) : db::Param(nullptr);
}
db::Param timeOrNull(const std::string& v) {
    return v.empty() ? db::Param(nullptr) : db::Param(v);
}

} // namespace

void MessageStore::writeStatus(const std::string& holder, const std::vector<StatusRow>& rows) {
    std::vector<std::string> hosts;
    for (const StatusRow& r : rows)
        if (std::find(hosts.begin(), hosts.end(), r.host) == hosts.end())
            hosts.push_back(r.host);
    withStatusTable([&] {
        retried([&] {
            // Read committed locks only the rows a statement changes: services of one machine
            // never wait for each other's rows.
            m_conn.queryText("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
            inTransaction([&] {
                // Keyed by holder and port: a write made twice (one given up on that the server
                // committed) leaves one row each, and nobody else's row is written.
                const std::string server = m_conn.serverAddress();
                std::string ports;
                std::vector<db::Param> kept = {holder};
                for (const StatusRow& r : rows) {
                    m_conn.execute(
                        "insert into smsstatus (host,holder,port,state,`signal`,registration,operator,"
                        "sent_today,failed_today,received_today,last_send,last_received,heartbeat,dbserver) "
                        "values (?,?,?,?,?,?,?,?,?,?,?,?,now(),?) on duplicate key update host=values(host), "
                        "state=values(state), `signal`=values(`signal`), registration=values(registration), "
                        "operator=values(operator), sent_today=values(sent_today), "
                        "failed_today=values(failed_today), received_today=values(received_today), "
                        "last_send=values(last_send), last_received=values(last_received), "
                        "heartbeat=values(heartbeat), dbserver=values(dbserver)",
                        {r.host, holder, r.port, r.state, orNull(r.signal), orNull(r.registration),
                         r.operatorName, static_cast<long long>(r.sentToday),
                         static_cast<long long>(r.failedToday), static_cast<long long>(r.receivedToday),
                         timeOrNull(r.lastSend), timeOrNull(r.lastReceived), server});
                    ports += ports.empty() ? "?" : ",?";
                    kept.emplace_back(r.port);
                }
                // The holder's modems that are gone since its last write.
                m_conn.execute("delete from smsstatus where holder=?" +
                                   (ports.empty() ? std::string() : " and port not in (" + ports + ")"),
                               kept);
            });
        });
    });
    // Left by an earlier run on one of these machines. Services here may clean up at the same
    // moment: whoever loses a deadlock or a certification leaves it to the other.
    for (const std::string& host : hosts) {
        try {
            m_conn.execute(
                "delete from smsstatus where host=? and holder<>? and heartbeat < now() - interval ? minute",
                {host, holder, static_cast<long long>(kStaleStatusMinutes)});
        } catch (const db::DbError& e) {
            if (!e.rolledBack())
                throw;
        }
    }
}

std::vector<StatusRow> MessageStore::readStatus() {
    const db::ResultSet r = withStatusTable([&] {
        return m_conn.query("select host,holder,port,state,`signal`,registration,operator,sent_today,"
                            "failed_today,received_today,last_send,last_received,heartbeat,dbserver,"
                            "timestampdiff(second, heartbeat, now()) as age from smsstatus "
                            "order by host, holder, port");
    });
    std::vector<StatusRow> rows;
    for (size_t i = 0; i < r.rowCount(); ++i) {
        auto number = [&](const char* column) -> std::optional<int> {
            const db::Value& v = r.value(i, column);
            return v ? std::optional<int>(std::atoi(v->c_str())) : std::nullopt;
        };
        StatusRow s;
        s.host = r.text(i, "host");
        s.holder = r.text(i, "holder");
        s.port = r.text(i, "port");
        s.state = r.text(i, "state");
        s.signal = number("signal");
        s.registration = number("registration");
        s.operatorName = r.text(i, "operator");
        s.sentToday = number("sent_today").value_or(0);
        s.failedToday = number("failed_today").value_or(0);
        s.receivedToday = number("received_today").value_or(0);
        s.lastSend = r.text(i, "last_send");
        s.lastReceived = r.text(i, "last_received");
        s.heartbeat = r.text(i, "heartbeat");
        s.server = r.text(i, "dbserver");
        s.ageSeconds = std::atoll(r.text(i, "age").c_str());
        rows.push_back(std::move(s));
    }
    return rows;
}

db::ResultSet MessageStore::dueRows(const std::string& now) {
    releaseUncertainLeases();
    return retried(
        [&] { return m_conn.query("select * from sendsms where sendtime is null and dingshi<=?", {now}); });
}

db::ResultSet MessageStore::dueRows(const std::string& now, long long afterId, int limit) {
    return m_conn.query("select * from sendsms where sendtime is null and dingshi<=? and id>? order by id limit ?",
                        {now, afterId, static_cast<long long>(limit)});
}

void MessageStore::storeSendResult(long long id, const std::string& sendtime, const std::string& sendresult) {
    // A result stored again (a statement given up on that the server committed all the same)
    // never overwrites what a delivery receipt has said of the row since.
    retried([&] {
        m_conn.execute("update sendsms set sendtime=?, sendresult=? where id=? and resulttime is null",
                       {sendtime, sendresult, id});
    });
    withOwnTable(kLeaseTable,
                 [&] { retried([&] { m_conn.execute("delete from sendsmslease where id=?", {id}); }); });
}

void MessageStore::storeUnknownResult(long long id, const std::string& sendtime,
                                      const std::string& sendresult) {
    retried([&] {
        m_conn.execute("update sendsms set sendtime=?, sendresult=? where id=? and sendtime is null",
                       {sendtime, sendresult, id});
    });
    withOwnTable(kLeaseTable,
                 [&] { retried([&] { m_conn.execute("delete from sendsmslease where id=?", {id}); }); });
}

Lease MessageStore::leaseRow(long long id, const std::string& holder, int seconds) {
    // The lease holds by what each statement writes, never by a lock read before it: an insert
    // that the key lets one service make, or an update that must change the one lease it takes
    // over. That is right under any isolation level and across the nodes of a cluster,
    // where row locks are local. A deadlock or a certification failure means that another
    // service is taking the row at this moment.
    const std::vector<db::Param> params = {holder, seconds, id};
    releaseUncertainLeases();
    return withOwnTable(kLeaseTable, [&] {
        try {
            // The locking read sees the row's latest outcome whatever the isolation level: a
            // service stores the outcome before it gives the lease back, so an insert that finds
            // no lease finds the outcome. A row another connection has locked is skipped, not
            // waited for.
            const uint64_t taken = m_conn.execute(
                "insert into sendsmslease (id,holder,until,fingerprint) "
                "select s.id, ?, now() + interval ? second, " +
                    rowFingerprint() +
                    " from sendsms s where s.id=? and s.sendtime is null for update skip locked",
                params);
            // Nothing inserted: the row has its outcome already, is gone, or is being leased.
            return taken == 1 ? Lease::Taken : Lease::HeldElsewhere;
        } catch (const db::DbError& e) {
            if (e.code() == kDeadlock)
                return Lease::HeldElsewhere;
            if (e.serverUnusable())
                m_uncertainLeases.emplace(id, holder); // may have been committed
            if (e.code() != kDuplicateKey)
                throw;
        }
        const std::string takeOver = "update sendsmslease l join sendsms s on s.id=l.id "
                                     "set l.holder=?, l.until=now() + interval ? second, l.fingerprint=" +
                                     rowFingerprint() + " where l.id=? and s.sendtime is null and ";
        try {
            // A lease left from before the table was emptied (ids start again) belongs to another
            // row and counts for nothing.
            if (m_conn.execute(takeOver + "l.fingerprint<>" + rowFingerprint(), params) == 1)
                return Lease::Taken;
            // One that ran out: its service stopped during the send.
            if (m_conn.execute(takeOver + "l.fingerprint=" + rowFingerprint() + " and l.until < now()",
                               params) == 1)
                return Lease::Abandoned;
        } catch (const db::DbError& e) {
            if (e.serverUnusable())
                m_uncertainLeases.emplace(id, holder);
            if (e.code() != kDeadlock)
                throw;
        }
        return Lease::HeldElsewhere;
    });
}

void MessageStore::releaseLease(long long id, const std::string& holder) {
    withOwnTable(kLeaseTable, [&] {
        retried([&] { m_conn.execute("delete from sendsmslease where id=? and holder=?", {id, holder}); });
    });
}

void MessageStore::releaseUncertainLeases() {
    // The service does not send a row whose lease it was not told it has; a lease committed all
    // the same would keep everyone else from it until it ran out, and then make it look
    // abandoned in the middle of a send.
    while (!m_uncertainLeases.empty()) {
        const auto [id, holder] = *m_uncertainLeases.begin();
        releaseLease(id, holder);
        m_uncertainLeases.erase(m_uncertainLeases.begin());
    }
}

namespace {

db::Param orNull(const std::optional<std::string>& v) {
    return v ? db::Param(*v) : db::Param(nullptr);
}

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
    if (m_transactionDepth > 0) {
        body();
        return;
    }
    retried([&] {
        m_conn.queryText("START TRANSACTION");
        ++m_transactionDepth;
        struct Depth {
            int& depth;
            ~Depth() { --depth; }
        } depth{m_transactionDepth};
        try {
            body();
        } catch (...) {
            try {
                // A lost connection has rolled it back already: no new one just for that.
                if (m_conn.isOpen())
                    m_conn.queryText("ROLLBACK");
            } catch (const std::exception&) {
            }
            throw;
        }
        m_conn.queryText("COMMIT");
    });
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
    withOwnTable(kWarningKeyTable, [&] {
        m_conn.execute("delete from smswarningkey where storedtime < now() - interval 30 day");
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
    // candidates; the newest whose destination reads as the same number is the one. Newest by
    // its send time: on a cluster each node hands out ids of its own, so a larger id is not a
    // later row; the id only breaks ties within a second.
    const DestinationNumber wanted = DestinationNumber::parse(number);
    const std::string target = wanted.valid() ? wanted.number() : number;
    std::string pattern = "%";
    for (char c : target.substr(target.size() < 4 ? 0 : target.size() - 4))
        pattern +=
            (c == '%' || c == '_' || c == '\\') ? std::string("\\") + c + "%" : std::string(1, c) + "%";
    db::ResultSet r = m_conn.query("select id, destmobile from sendsms where destmobile like ? and "
                                   "sendtime<date_add(?, interval 1 minute) and resulttime is null "
                                   "order by sendtime desc, id desc limit 100",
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
    // Part of a transaction that is keyed itself (a received message's): once with it.
    if (m_transactionDepth > 0) {
        m_conn.execute(
            "insert into warning (WarningType,WarningLevel,WarningMSG,WarningTime) values (?,?,?,?)",
            {utf8ToGbk("短信服务"), level, message, time});
        return;
    }
    insertWarnings({{level, message, time}});
}

void MessageStore::insertWarnings(const std::vector<WarningRow>& rows) {
    if (rows.empty())
        return;
    // A row of the last failed write keeps its key (its write may have been committed); any
    // other gets a new one, which no row of the table can have yet.
    std::vector<KeyedWarning> keyed;
    std::vector<bool> reused(m_pendingWarnings.size(), false);
    for (const WarningRow& row : rows) {
        KeyedWarning k{row, std::string(), false};
        for (size_t i = 0; i < m_pendingWarnings.size(); ++i)
            if (!reused[i] && m_pendingWarnings[i].row == row) {
                reused[i] = true;
                k.key = m_pendingWarnings[i].key;
                k.uncertain = true;
                break;
            }
        if (k.key.empty())
            k.key = randomKey();
        keyed.push_back(std::move(k));
    }
    const std::string type = utf8ToGbk("短信服务");
    // Rows with new keys go in one statement per table; the table assigns their ids in order.
    auto insertFresh = [&](size_t from, size_t to) {
        if (from == to)
            return;
        std::string keys = "insert into smswarningkey (keyid,storedtime) values ";
        std::string warnings = "insert into warning (WarningType,WarningLevel,WarningMSG,WarningTime) values ";
        std::vector<db::Param> keyParams, warningParams;
        for (size_t i = from; i < to; ++i) {
            keys += i == from ? "(?,now())" : ",(?,now())";
            warnings += i == from ? "(?,?,?,?)" : ",(?,?,?,?)";
            keyParams.emplace_back(keyed[i].key);
            warningParams.insert(warningParams.end(),
                                 {type, keyed[i].row.level, keyed[i].row.message, keyed[i].row.time});
        }
        m_conn.execute(keys, keyParams);
        m_conn.execute(warnings, warningParams);
    };
    bool tried = false;
    try {
        withOwnTable(kWarningKeyTable, [&] {
            inTransaction([&] {
                // Run again after a failure: what the failed attempt wrote may have been committed.
                if (tried)
                    for (KeyedWarning& k : keyed)
                        k.uncertain = true;
                tried = true;
                size_t fresh = 0; // the first row of the run of new keys in hand
                for (size_t i = 0; i < keyed.size(); ++i) {
                    if (!keyed[i].uncertain)
                        continue;
                    insertFresh(fresh, i);
                    fresh = i + 1;
                    if (m_conn.execute("insert ignore into smswarningkey (keyid,storedtime) values (?,now())",
                                       {keyed[i].key}) == 1)
                        m_conn.execute("insert into warning (WarningType,WarningLevel,WarningMSG,WarningTime) "
                                       "values (?,?,?,?)",
                                       {type, keyed[i].row.level, keyed[i].row.message, keyed[i].row.time});
                    // else written before, by a write given up on
                }
                insertFresh(fresh, keyed.size());
            });
        });
    } catch (...) {
        for (KeyedWarning& k : keyed)
            k.uncertain = true;
        m_pendingWarnings = std::move(keyed);
        throw;
    }
    m_pendingWarnings.clear();
}

long long MessageStore::rowId(const db::ResultSet& rows, size_t row) {
    return std::atoll(rows.text(row, "id").c_str());
}

} // namespace mis::sms
