// Where the parameter of a query command goes in the configured SQL, and the serial device of
// a configured port name.
#include "shared/Gbk.h"
#include "sms/QuerySubstitution.h"

#include <gtest/gtest.h>

using namespace mis::sms;

namespace {

std::string G(const char* utf8) {
    return mis::utf8ToGbk(utf8);
}

TEST(QuerySubstitution, ParameterIsAlwaysTheContentOfAStringLiteral) {
    // Parameter "x'y", escaped by the connection as x\'y.
    const std::string raw = "x'y", escaped = "x\\'y";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {G("select * from t where a like '%参数%'"), "select * from t where a like '%x\\'y%'"},
        {G("select * from t where a = \"参数\""), "select * from t where a = \"x\\'y\""},
        {G("select * from t where qty > 参数"), "select * from t where qty > 'x\\'y'"},
        {G("select '参数', 参数"), "select 'x\\'y', 'x\\'y'"},
        {G("select 'it''s 参数', 参数"), "select 'it''s x\\'y', 'x\\'y'"},
        {G("select 'a\\'参数', 参数"), "select 'a\\'x\\'y', 'x\\'y'"},
        {G("select 1 -- 参数\n, 参数"), G("select 1 -- 参数\n, ") + "'x\\'y'"},
        {G("select 1 # 参数\n, 参数"), G("select 1 # 参数\n, ") + "'x\\'y'"},
        {G("select /* '参数 */ 参数"), G("select /* '参数 */ ") + "'x\\'y'"},
        {G("select `参数` from t"), "select `x'y` from t"},
        // 誠 is D5 5C: its trail byte is not an escape, so the literal goes on after it.
        {G("select '誠参数', 参数"), G("select '誠") + "x\\'y', 'x\\'y'"},
        {G("select 1"), "select 1"},
        {G("参数"), "'x\\'y'"},
    };
    for (const auto& [sql, expected] : cases) {
        SCOPED_TRACE(mis::gbkToUtf8(sql));
        EXPECT_EQ(substituteParameter(sql, raw, escaped), expected);
    }
    EXPECT_EQ(substituteParameter(G("select `参数`"), "a`b", "a`b"), "select `a``b`");
}

TEST(QuerySubstitution, ParameterWordIsTheGbkOfItsText) {
    EXPECT_EQ(kParameterWord, G("参数"));
}

// Where SQL needs a bare number ("limit 参数"), a parameter of digits stands as it is; anything
// else, even nearly a number, stays a quoted literal.
TEST(QuerySubstitution, OnlyPlainNumbersStandUnquoted) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"5", "limit 5"},
        {"12.50", "limit 12.50"},
        {"5 or 1=1", "limit '5 or 1=1'"},
        {"-1", "limit '-1'"},
        {"1e3", "limit '1e3'"},
        {"1.2.3", "limit '1.2.3'"},
        {".5", "limit '.5'"},
        {"5.", "limit '5.'"},
        {"", "limit ''"},
        {"0x1F", "limit '0x1F'"},
        {G("５"), "limit '" + G("５") + "'"},
    };
    for (const auto& [parameter, expected] : cases) {
        SCOPED_TRACE(parameter);
        EXPECT_EQ(substituteParameter(G("limit 参数"), parameter, parameter), expected);
    }
    // Inside a literal a number is the literal's content as before.
    EXPECT_EQ(substituteParameter(G("where a like '%参数%' limit 参数"), "7", "7"),
              "where a like '%7%' limit 7");
}

// A lead byte without its trail byte would take the closing backtick (a valid trail byte) with it
// in the server's reading, and the statement would go on past the identifier.
TEST(QuerySubstitution, LoneLeadBytesNeverReachTheStatement) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ab\x81", "ab"},
        {"\x81`x", "\x81`x"}, // a whole character whose trail byte is a backtick
        {"a\x81'b", "a'b"},   // a quote is no trail byte: the lead byte goes
        {G("誠") + "\xFE", G("誠")},
        {"\x81\x7F", "\x7F"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(testing::PrintToString(in));
        EXPECT_EQ(wholeCharacters(in), out);
    }
    EXPECT_EQ(substituteParameter(G("select `参数` from t"), "a\x81", "a\x81"), "select `a` from t");
}

} // namespace
