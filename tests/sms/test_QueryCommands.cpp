// AnswerQuery against the real database: every answer of a query command, and parameters that
// try to change the configured statement.
#include "shared/Gbk.h"
#include "sms/MessageStore.h"
#include "sms/QueryCommands.h"
#include "sms/ServiceConnection.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace mis::sms;
using testing::HasSubstr;
using testing::Not;

namespace {

std::string G(const char* utf8) {
    return mis::utf8ToGbk(utf8);
}

class QueryCommandsTest : public testing::Test {
  protected:
    void SetUp() override {
        MIS_REQUIRE_TEST_DATABASE(db);
        db.clear({"smscmd", "smscmdmobile"});
        auto& c = db.connection();
        c.execute("drop table if exists mw_qstock");
        c.execute("create table mw_qstock (name varchar(50), qty int) default charset=gbk");
        c.execute("insert into mw_qstock values (?,20),(?,5),(?,3)", {G("螺丝A"), G("螺丝B"), G("垫片")});
        c.execute(
            "insert into smscmdmobile (mobile,password) values ('13700000001',''),('13700000002','pw9')");
        const std::vector<std::array<const char*, 3>> commands = {
            {"库存", "select name, qty from mw_qstock where name like '%参数%' order by name", "[0]剩余[1]"},
            {"总数", "select count(*) from mw_qstock", "共[0]种[1][100]"},
            {"坏", "select nosuchcolumn from mw_qstock where name='参数'", "[0]"},
            {"AB", "select name from mw_qstock where name like '%参数%'", "[0]"},
            {"数量", "select name from mw_qstock where qty > 参数 order by name", "[0]"},
            {"前", "select name from mw_qstock order by name limit 参数", "[0]"},
            {"列", "select `参数` from mw_qstock where qty = 3", "[0]"},
            {"慢", "select sleep(参数)", "[0]"},
            {"改", "update mw_qstock set qty=0 where name='参数'", "[0]"},
        };
        for (const auto& [cmd, sql, okres] : commands)
            c.execute("insert into smscmd (cmd,`sql`,okres) values (?,?,?)", {G(cmd), G(sql), G(okres)});
    }
    void TearDown() override {
        if (db.connection().isOpen()) {
            db.connection().execute("drop table if exists mw_qstock");
            db.clear({"smscmd", "smscmdmobile"});
        }
    }

    std::string answer(const std::string& sender, const std::string& text) {
        return m_query.AnswerQuery(sender, text);
    }
    size_t stockRows() { return db.connection().query("select * from mw_qstock where qty > 0").rowCount(); }

    mis::test::TestDatabase db;
    ServiceConnection m_conn{mis::test::testDatabaseParams()};
    MessageStore m_store{m_conn};
    QueryCommands m_query{m_conn, m_store};
};

TEST_F(QueryCommandsTest, AnswersEveryKindOfMessage) {
    struct Case {
        const char* what;
        const char* sender;
        std::string text;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"sender not listed", "13700000009", G("库存螺丝"), ""},
        {"password missing", "13700000002", G("库存螺丝"), G("您的密码不正确。")},
        {"password anywhere, removed", "13700000002", G("库存pw9垫片pw9"), G("\r\n垫片剩余3")},
        {"no command", "13700000001", G("你好"), G("您输入的指令[你好]不存在。")},
        {"two commands", "13700000001", G("库存总数"), G("您输入的指令[库存总数]有多种指令，请修改指令。")},
        {"SQL without 参数; placeholders beyond the columns stay", "13700000001", G("总数xyz"),
         G("\r\n共3种[1][100]")},
        {"one row, no number", "13700000001", G("库存垫片"), G("\r\n垫片剩余3")},
        {"two rows, numbered", "13700000001", G("库存螺丝"), G("\r\n1:螺丝A剩余20\r\n2:螺丝B剩余5")},
        {"no rows", "13700000001", G("库存钉子"), G("您的查询指令[库存钉子]找不到相关的数据")},
        {"failing SQL shows the SQL as run", "13700000001", G("坏x"),
         G("您输入的指令或服务器的查询命令设置有误。select nosuchcolumn from mw_qstock where name='x'")},
        {"keyword matched in another letter case", "13700000001", G("ab螺丝"),
         G("您的查询指令[ABb螺丝]找不到相关的数据")},
        {"number outside quotes in the SQL", "13700000001", G("数量4"), G("\r\n1:螺丝A\r\n2:螺丝B")},
        {"number where SQL needs a bare one", "13700000001", G("前2"), G("\r\n1:垫片\r\n2:螺丝A")},
        {"SQL that runs too long is ended by the server", "13700000001", G("慢5"),
         G("您输入的指令或服务器的查询命令设置有误。select sleep(5)")},
        {"and the connection goes on as before", "13700000001", G("慢0"), G("\r\n0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(c.sender, c.text), c.answer);
    }
}

// The parameter stays a value: quotes, backslashes, GBK characters whose trail byte is a
// backslash, a lone lead byte before a quote, comments and a second statement are searched for
// as text (nothing found), and a configured statement that writes does not write.
TEST_F(QueryCommandsTest, ParametersCannotChangeTheStatement) {
    const std::vector<std::string> parameters = {
        "x' or '1'='1",     "'; delete from mw_qstock; -- ",
        "\\' or 1=1 #",     "%' union select user(), 1 -- ",
        G("誠' or 1=1 #"),  "\xBF' or 1=1 #",
        "x\" or \"1\"=\"1",
    };
    for (const std::string& p : parameters) {
        SCOPED_TRACE(p);
        const std::string a = answer("13700000001", G("库存") + p);
        EXPECT_THAT(a, Not(HasSubstr(G("螺丝A"))));
        EXPECT_THAT(a, Not(HasSubstr(G("垫片"))));
        EXPECT_EQ(a, G("您的查询指令[库存") + p + G("]找不到相关的数据"));
    }
    EXPECT_EQ(answer("13700000001", G("数量4 or 1=1")), G("\r\n1:螺丝A\r\n2:螺丝B"));
    // Only a plain number stands bare; anything more is a literal, which LIMIT refuses.
    EXPECT_THAT(answer("13700000001", G("前1 union select user()")),
                HasSubstr(G("您输入的指令或服务器的查询命令设置有误。")));
    // A lead byte at the end of a quoted name would take the closing backtick along, and the rest
    // of the statement with it; the name ends where it should.
    EXPECT_EQ(answer("13700000001", G("列name") + "\x81"), G("\r\n垫片"));
    EXPECT_THAT(answer("13700000001", G("改垫片")), HasSubstr(G("您输入的指令或服务器的查询命令设置有误。")));
    EXPECT_EQ(stockRows(), 3u);
    // The connection is usable afterwards, outside any transaction.
    EXPECT_EQ(answer("13700000001", G("库存垫片")), G("\r\n垫片剩余3"));
    EXPECT_EQ(m_conn.queryText("select @@in_transaction as t").text(0, "t"), "0");
}

} // namespace
