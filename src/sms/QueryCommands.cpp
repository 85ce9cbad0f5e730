#include "sms/QueryCommands.h"

#include "shared/Gbk.h"
#include "shared/GbkChars.h"
#include "shared/db/Connection.h"
#include "sms/MessageStore.h"
#include "sms/QuerySubstitution.h"
#include "sms/ServiceConnection.h"

namespace mis::sms {
namespace {

// Longest run of a command's own SQL; below the service connection's read time-out.
constexpr int kCommandSeconds = 2;

// Ends the read-only transaction of a command; a failure here changes nothing the command did.
void rollbackQuietly(ServiceConnection& conn) {
    try {
        conn.queryText("ROLLBACK");
        conn.queryText("SET SESSION max_statement_time=0");
    } catch (const db::DbError&) {
    }
}

} // namespace

std::string QueryCommands::AnswerQuery(const std::string& sender, const std::string& text) {
    const db::ResultSet mobiles = m_store.commandSender(sender);
    if (mobiles.empty())
        return {};

    std::string commandText = text;
    const std::string password = mobiles.text(0, "password");
    if (!password.empty()) {
        if (findGbk(text, password) == std::string_view::npos)
            return utf8ToGbk("您的密码不正确。");
        commandText = replaceAllGbk(text, password, "");
    }

    const db::ResultSet commands = m_store.commandLookup(commandText);
    if (commands.empty())
        return utf8ToGbk("您输入的指令[") + commandText + utf8ToGbk("]不存在。");
    if (commands.rowCount() > 1)
        return utf8ToGbk("您输入的指令[") + commandText + utf8ToGbk("]有多种指令，请修改指令。");

    const std::string cmd = commands.text(0, "cmd");
    const std::string okres = commands.text(0, "okres");
    std::string sql = commands.text(0, "sql");
    std::string parameter;
    if (findGbk(sql, kParameterWord) != std::string_view::npos) {
        // The text after the keyword; when the server's comparison matched the keyword in
        // another letter case, the text from the keyword's length on (counting from 1).
        const size_t at = findGbk(commandText, cmd);
        size_t from = at != std::string_view::npos ? at + cmd.size() : (cmd.empty() ? 0 : cmd.size() - 1);
        parameter = from < commandText.size() ? commandText.substr(from) : std::string();
        // The statement gets whole characters only; the answer names the parameter as sent.
        const std::string whole = wholeCharacters(parameter);
        sql = substituteParameter(sql, whole, m_conn.escape(whole));
    }

    db::ResultSet result;
    m_conn.queryText("START TRANSACTION READ ONLY");
    // The server ends a command that runs too long with an error, which is answered, before the
    // connection's own read time-out would take the connection for lost.
    m_conn.queryText("SET SESSION max_statement_time=" + std::to_string(kCommandSeconds));
    try {
        result = m_conn.queryText(sql);
    } catch (const db::DbError&) {
        if (m_conn.isDown())
            throw; // the database went away: the message is tried again later
        rollbackQuietly(m_conn);
        return utf8ToGbk("您输入的指令或服务器的查询命令设置有误。") + sql;
    }
    rollbackQuietly(m_conn);

    if (result.empty())
        return utf8ToGbk("您的查询指令[") + cmd + parameter + utf8ToGbk("]找不到相关的数据");

    std::string answer;
    for (size_t row = 0; row < result.rowCount(); ++row) {
        std::string line = result.rowCount() < 2 ? okres : std::to_string(row + 1) + ":" + okres;
        for (size_t n = 0; n < 100 && n < result.columns.size(); ++n)
            line = replaceAllGbk(line, "[" + std::to_string(n) + "]", result.rows[row][n].value_or(""));
        answer += "\r\n" + line;
    }
    return answer;
}

} // namespace mis::sms
