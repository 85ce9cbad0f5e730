#include "sms/QueryCommands.h"

#include "shared/Gbk.h"
#include "shared/GbkChars.h"
#include "shared/db/Connection.h"
#include "sms/MessageStore.h"
#include "sms/ServiceConnection.h"

namespace mis::sms {
namespace {

bool isLead(char c) {
    return isGbkLeadByte(static_cast<unsigned char>(c));
}

bool isTrail(char c) {
    return isGbkTrailByte(static_cast<unsigned char>(c));
}

std::string replaceAllGbk(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    size_t from = 0;
    for (size_t at; !what.empty() && (at = findGbk(text, what, from)) != std::string_view::npos;
         from = at + what.size())
        out.append(text.substr(from, at - from)).append(with);
    out.append(text.substr(from));
    return out;
}

// Digits with at most one decimal point inside: a value that SQL takes bare where a quoted one
// is refused ("limit 5"), and that cannot change a statement.
bool isPlainNumber(std::string_view s) {
    const size_t point = s.find('.');
    auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (point == std::string_view::npos)
        return digits(s);
    return digits(s.substr(0, point)) && digits(s.substr(point + 1));
}

// Longest run of a command's own SQL; below the service connection's read time-out.
constexpr int kCommandSeconds = 2;

const std::string& parameterWord() {
    static const std::string s = utf8ToGbk("参数");
    return s;
}

// Ends the read-only transaction of a command; a failure here changes nothing the command did.
void rollbackQuietly(ServiceConnection& conn) {
    try {
        conn.queryText("ROLLBACK");
        conn.queryText("SET SESSION max_statement_time=0");
    } catch (const db::DbError&) {
    }
}

} // namespace

std::string QueryCommands::wholeCharacters(std::string_view text) {
    // The server reads a lead byte and the byte after it as one character whatever that byte is
    // (a closing quote or backtick of the statement, say), when it is a valid trail byte.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isLead(text[i])) {
            out += text[i];
        } else if (i + 1 < text.size() && isTrail(text[i + 1])) {
            out.append(text.substr(i, 2));
            ++i;
        }
    }
    return out;
}

std::string QueryCommands::substituteParameter(std::string_view sql, std::string_view parameter,
                                               std::string_view escapedParameter) {
    const std::string& word = parameterWord();
    std::string identifier = replaceAllGbk(wholeCharacters(parameter), "`", "``");
    const bool bare = isPlainNumber(parameter);

    enum class In { Code, Single, Double, Backtick, LineComment, BlockComment } in = In::Code;
    std::string out;
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
        const bool atWord = sql.compare(i, word.size(), word) == 0;
        switch (in) {
        case In::Code:
            if (atWord && bare) {
                out.append(parameter);
                i += word.size();
                continue;
            }
            if (atWord) {
                out.append("'").append(escapedParameter).append("'");
                i += word.size();
                continue;
            }
            if (c == '\'')
                in = In::Single;
            else if (c == '"')
                in = In::Double;
            else if (c == '`')
                in = In::Backtick;
            else if (c == '#' || (c == '-' && next == '-' &&
                                  (i + 2 >= sql.size() ||
                                   std::string_view(" \t\r\n").find(sql[i + 2]) != std::string_view::npos)))
                in = In::LineComment;
            else if (c == '/' && next == '*') {
                in = In::BlockComment;
                out.append("/*");
                i += 2;
                continue;
            }
            break;
        case In::Single:
        case In::Double: {
            const char quote = in == In::Single ? '\'' : '"';
            if (atWord) {
                out.append(escapedParameter);
                i += word.size();
                continue;
            }
            if (c == '\\' && i + 1 < sql.size()) { // an escaped character stays inside
                const size_t n = 1 + gbkCharLength(sql, i + 1);
                out.append(sql.substr(i, n));
                i += n;
                continue;
            }
            if (c == quote && next == quote) {
                out.append(2, quote);
                i += 2;
                continue;
            }
            if (c == quote)
                in = In::Code;
            break;
        }
        case In::Backtick:
            if (atWord) {
                out.append(identifier);
                i += word.size();
                continue;
            }
            if (c == '`' && next == '`') {
                out.append("``");
                i += 2;
                continue;
            }
            if (c == '`')
                in = In::Code;
            break;
        case In::LineComment:
            if (c == '\n')
                in = In::Code;
            break;
        case In::BlockComment:
            if (c == '*' && next == '/') {
                in = In::Code;
                out.append("*/");
                i += 2;
                continue;
            }
            break;
        }
        const size_t n = gbkCharLength(sql, i);
        out.append(sql.substr(i, n));
        i += n;
    }
    return out;
}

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
    if (findGbk(sql, parameterWord()) != std::string_view::npos) {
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
