// The modem's error answers as the operator reads them and as the send decides on them: the code
// with its meaning in Chinese, and whether the row fails (the message is at fault) or waits (the
// modem, its SIM, the service centre or the network is). Codes of 3GPP TS 27.005 3.2.5 and
// 27.007 9.2.1.
#include "shared/Gbk.h"
#include "sms/modem/AtError.h"

#include <gtest/gtest.h>

using mis::gbkToUtf8;
using mis::sms::AtAnswer;
using mis::sms::AtError;

namespace {

AtAnswer answer(AtAnswer::Final final, const std::string& line) {
    AtAnswer a;
    a.final = final;
    a.finalLine = line;
    return a;
}

TEST(AtError, CodesAreNamedAndSortedByWhatIsAtFault) {
    using F = AtAnswer::Final;
    using S = AtError::Scope;
    struct Case {
        F final;
        const char* line;
        S scope;
        const char* text; // UTF-8
    };
    const std::vector<Case> cases = {
        // The addressee or the message.
        {F::CmsError, "+CMS ERROR: 1", S::Message, "+CMS ERROR: 1（空号（号码未分配））"},
        {F::CmsError, "+CMS ERROR: 21", S::Message, "+CMS ERROR: 21（短信被拒收）"},
        {F::CmsError, "+CMS ERROR: 195", S::Message, "+CMS ERROR: 195（收信号码无效）"},
        {F::CmsError, "+CMS ERROR: 304", S::Message, "+CMS ERROR: 304（PDU参数无效）"},
        {F::CmsError, "+CMS ERROR: 305", S::Message, "+CMS ERROR: 305（文本参数无效）"},
        {F::CmsError, "+CMS ERROR: 500", S::Message, "+CMS ERROR: 500（未知错误）"},
        {F::CmeError, "+CME ERROR: 27", S::Message, "+CME ERROR: 27（号码含无效字符）"},
        // The SIM, the service centre, the network, the modem itself.
        {F::CmsError, "+CMS ERROR: 310", S::Modem, "+CMS ERROR: 310（未插入SIM卡）"},
        {F::CmsError, "+CMS ERROR: 311", S::Modem, "+CMS ERROR: 311（SIM卡需要PIN码）"},
        {F::CmsError, "+CMS ERROR: 316", S::Modem, "+CMS ERROR: 316（SIM卡需要PUK码）"},
        {F::CmsError, "+CMS ERROR: 330", S::Modem, "+CMS ERROR: 330（短信中心号码未知）"},
        {F::CmsError, "+CMS ERROR: 331", S::Modem, "+CMS ERROR: 331（无网络服务）"},
        {F::CmsError, "+CMS ERROR: 332", S::Modem, "+CMS ERROR: 332（网络超时）"},
        {F::CmsError, "+CMS ERROR: 42", S::Modem, "+CMS ERROR: 42（网络拥塞）"},
        {F::CmsError, "+CMS ERROR: 193", S::Modem, "+CMS ERROR: 193（本卡未在短信中心登记）"},
        {F::CmsError, "+CMS ERROR: 512", S::Modem, "+CMS ERROR: 512（短信猫厂家自定义错误）"},
        {F::CmsError, "+CMS ERROR: 4000", S::Modem, "+CMS ERROR: 4000（短信猫厂家自定义错误）"},
        {F::CmeError, "+CME ERROR: 10", S::Modem, "+CME ERROR: 10（未插入SIM卡）"},
        {F::CmeError, "+CME ERROR: 11", S::Modem, "+CME ERROR: 11（SIM卡需要PIN码）"},
        {F::CmeError, "+CME ERROR: 30", S::Modem, "+CME ERROR: 30（无网络服务）"},
        // What the tables do not hold is the message's, as any refusal was before.
        {F::CmsError, "+CMS ERROR: 400", S::Message, "+CMS ERROR: 400（未定义的错误码）"},
        {F::CmeError, "+CME ERROR: 999", S::Message, "+CME ERROR: 999（未定义的错误码）"},
        {F::Error, "ERROR", S::Message, "ERROR（未说明原因）"},
        // Verbose errors (AT+CMEE=2) are kept as the modem wrote them.
        {F::CmsError, "+CMS ERROR: SIM PIN required", S::Modem, "+CMS ERROR: SIM PIN required"},
        {F::CmsError, "+CMS ERROR: invalid PDU mode parameter", S::Message,
         "+CMS ERROR: invalid PDU mode parameter"},
        {F::CmsError, "+CMS ERROR:  331 ", S::Modem, "+CMS ERROR:  331 （无网络服务）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const AtError e = AtError::of(answer(c.final, c.line));
        EXPECT_EQ(e.scope, c.scope);
        EXPECT_EQ(gbkToUtf8(e.text), c.text);
    }
}

// Every code of 27.005 3.2.5 from 300 on that a modem may give for a send has its meaning.
TEST(AtError, EveryModemCodeOfTheStandardHasAMeaning) {
    for (int code : {300, 301, 302, 303, 304, 305, 310, 311, 312, 313, 314, 315,
                     316, 317, 318, 320, 321, 322, 330, 331, 332, 340, 500})
        EXPECT_FALSE(AtError::meaningCms(code).empty()) << code;
    for (int code : {0, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 30, 31, 32, 100})
        EXPECT_FALSE(AtError::meaningCme(code).empty()) << code;
}

} // namespace
