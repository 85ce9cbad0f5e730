// Where the parameter of a query command goes in the configured SQL, and the serial device of
// a configured port name.
#include "shared/Gbk.h"
#include "sms/ModemPortName.h"
#include "sms/QueryCommands.h"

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
        EXPECT_EQ(QueryCommands::substituteParameter(sql, raw, escaped), expected);
    }
    EXPECT_EQ(QueryCommands::substituteParameter(G("select `参数`"), "a`b", "a`b"), "select `a``b`");
}

TEST(ModemPortName, MapsConfiguredNamesToDevices) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COM1", "/dev/ttyS0"}, {"com12", "/dev/ttyS11"}, {"/dev/pts/3", "/dev/pts/3"}, {"COM0", "COM0"},
        {"COMX", "COMX"},       {"ttyUSB0", "ttyUSB0"},   {"COM99999", "COM99999"},
    };
    for (const auto& [name, device] : cases)
        EXPECT_EQ(modemDevicePath(name), device) << name;
}

} // namespace
