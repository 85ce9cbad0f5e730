#include "sms/MessageStore.h"

#include "shared/Gbk.h"
#include "sms/ServiceConnection.h"

#include <cstdlib>

namespace mis::sms {

std::optional<SmsConfig> MessageStore::loadConfig() {
    db::ResultSet r = m_conn.query("select  * from SMSConfig");
    if (r.empty())
        return std::nullopt;
    auto column = [&](const char* name) {
        return r.columnIndex(name) >= 0 ? r.text(0, name) : std::string();
    };
    SmsConfig c;
    c.SMSType = column("SMSType");
    c.SMSCenter = column("SMSCenter");
    c.CommPort = column("CommPort");
    c.url = column("url");
    c.loginname = column("loginname");
    c.password = column("password");
    return c;
}

db::ResultSet MessageStore::dueRows(const std::string& now) {
    return m_conn.query("select * from sendsms where sendtime is null and dingshi<=?", {now});
}

void MessageStore::storeSendResult(long long id, const std::string& sendtime, const std::string& sendresult) {
    m_conn.execute("update sendsms set sendtime=?, sendresult=? where id=?", {sendtime, sendresult, id});
}

void MessageStore::insertReceived(const std::string& from, const std::string& text, const std::string& stamp,
                                  const std::string& now) {
    m_conn.execute("INSERT INTO RECVSMS (sendsmsid,clientname,linkerid,FROMMOBILE,MSG,SendTime,RecvTime) "
                   "VALUES (0,'',0,?,?,?,?)",
                   {from, text, stamp, now});
}

void MessageStore::insertReceivedWithReply(const std::string& from, const std::string& text,
                                           const std::string& stamp, const std::string& now,
                                           const std::string& reply) {
    m_conn.execute(
        "INSERT INTO RECVSMS (sendsmsid,clientname,linkerid,FROMMOBILE,MSG,SendTime,RecvTime,ReplyMSG) "
        "VALUES (0,'',0,?,?,?,?,?)",
        {from, text, stamp, now, reply});
}

void MessageStore::queueReply(const std::string& now, const std::string& last11, const std::string& reply) {
    m_conn.execute("INSERT INTO SendSMS (Operator,SubmitTime,DestMobile,MSG) VALUES (?,?,?,?)",
                   {utf8ToGbk("手机查询"), now, last11, reply});
}

bool MessageStore::applyReceipt(const std::string& number, const std::string& when,
                                const std::string& status) {
    db::ResultSet r =
        m_conn.query("select * from sendsms where destmobile=? and sendtime<=? and resulttime is null "
                     "order by id desc limit 1",
                     {number, when});
    if (r.empty())
        return false;
    m_conn.execute("update sendsms set resulttime=?, sendresult=? where id=?", {when, status, rowId(r, 0)});
    return true;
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
