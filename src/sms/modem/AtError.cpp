/*
 * Turns a modem error answer into an AtError. The number after the colon is looked up in the CMS
 * or CME table, and the entry's modem flag decides whether the row fails or waits. The GBK text
 * keeps the final line as received and adds a bracketed meaning. Errors given as words get no code
 * and are scoped by keywords alone.
 */
#include "sms/modem/AtError.h"

#include "shared/Gbk.h"
#include "sms/modem/AsciiCase.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace mis::sms {
namespace {

// A code with its UTF-8 meaning; modem decides the Scope of an error that carries this code.
struct Entry {
    int code;
    const char* meaning; // UTF-8
    bool modem;          // about the modem, the SIM, the centre or the network, not the message
};

// "+CMS ERROR: <err>", 3GPP TS 27.005 3.2.5: 0..127 relay-layer causes (24.011 Annex E),
// 128..255 transfer-layer failure causes (23.040 9.2.3.22), 300.. the modem's own.
constexpr Entry kCms[] = {
    {1, "空号（号码未分配）", false},
    {8, "运营商禁止本卡发送", true},
    {10, "本卡呼出受限", true},
    {21, "短信被拒收", false},
    {27, "对方号码停止服务", false},
    {28, "对方号码无法识别", false},
    {29, "业务被拒绝", false},
    {30, "对方号码不存在", false},
    {38, "网络故障", true},
    {41, "网络临时故障", true},
    {42, "网络拥塞", true},
    {47, "网络资源不可用", true},
    {50, "本卡未开通短信业务", true},
    {69, "网络不支持所请求的业务", true},
    {81, "短信参考号无效", false},
    {95, "短信无效", false},
    {96, "必选信息无效", false},
    {97, "消息类型不存在", false},
    {98, "消息与协议状态不符", false},
    {99, "信息单元不存在", false},
    {111, "协议错误", false},
    {127, "网间互通错误", false},
    {128, "不支持远程终端互通", false},
    {129, "不支持零类短信", false},
    {130, "无法替换短信", false},
    {143, "协议标识错误", false},
    {144, "不支持该编码方式", false},
    {145, "不支持该短信类别", false},
    {159, "编码方式错误", false},
    {160, "命令无法执行", false},
    {161, "不支持该命令", false},
    {175, "命令错误", false},
    {176, "不支持该TPDU", false},
    {192, "短信中心忙", true},
    {193, "本卡未在短信中心登记", true},
    {194, "短信中心系统故障", true},
    {195, "收信号码无效", false},
    {196, "收信方被禁止", false},
    {197, "重复的短信被拒收", false},
    {198, "不支持该有效期格式", false},
    {199, "不支持该有效期", false},
    {208, "SIM卡短信存储已满", true},
    {209, "SIM卡不能存储短信", true},
    {210, "短信猫内部错误", true},
    {211, "存储容量不足", true},
    {212, "SIM卡应用工具忙", true},
    {213, "SIM卡数据下载错误", true},
    {255, "未说明的错误", false},
    {300, "短信猫故障", true},
    {301, "短信猫的短信服务被占用", true},
    {302, "不允许的操作", true},
    {303, "不支持的操作", true},
    {304, "PDU参数无效", false},
    {305, "文本参数无效", false},
    {310, "未插入SIM卡", true},
    {311, "SIM卡需要PIN码", true},
    {312, "需要PH-SIM PIN码", true},
    {313, "SIM卡故障", true},
    {314, "SIM卡忙", true},
    {315, "SIM卡错误", true},
    {316, "SIM卡需要PUK码", true},
    {317, "需要PIN2码", true},
    {318, "需要PUK2码", true},
    {320, "存储器故障", true},
    {321, "存储位置无效", false},
    {322, "存储器已满", true},
    {330, "短信中心号码未知", true},
    {331, "无网络服务", true},
    {332, "网络超时", true},
    {340, "无需确认新短信", false},
    {500, "未知错误", false},
};

// "+CME ERROR: <err>", 3GPP TS 27.007 9.2.1 (the codes a modem gives while sending).
constexpr Entry kCme[] = {
    {0, "短信猫故障", true},       {1, "无法连接短信猫", true},
    {2, "短信猫连接被占用", true}, {3, "不允许的操作", true},
    {4, "不支持的操作", true},     {5, "需要PH-SIM PIN码", true},
    {10, "未插入SIM卡", true},     {11, "SIM卡需要PIN码", true},
    {12, "SIM卡需要PUK码", true},  {13, "SIM卡故障", true},
    {14, "SIM卡忙", true},         {15, "SIM卡错误", true},
    {16, "密码错误", true},        {17, "需要PIN2码", true},
    {18, "需要PUK2码", true},      {20, "存储器已满", true},
    {21, "索引无效", false},       {22, "未找到", false},
    {23, "存储器故障", true},      {24, "文本太长", false},
    {25, "文本含无效字符", false}, {26, "号码太长", false},
    {27, "号码含无效字符", false}, {30, "无网络服务", true},
    {31, "网络超时", true},        {32, "网络不允许，仅限紧急呼叫", true},
    {40, "需要网络锁PIN码", true}, {100, "未知错误", false},
};

// Linear search over a table of any size; returns nullptr when the code is absent.
template <size_t N> const Entry* find(const Entry (&table)[N], int code) {
    const auto* it =
        std::find_if(std::begin(table), std::end(table), [code](const Entry& e) { return e.code == code; });
    return it == std::end(table) ? nullptr : it;
}

// The value after "ERROR:", blanks around it removed.
std::string_view valueOf(std::string_view line) {
    // The first colon splits the line, so "+CMS ERROR: 500" gives "500". A line without a colon
    // gives an empty value, which of() then handles like an error given as words.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string_view v = line.substr(colon + 1);
    // Only spaces are trimmed. Any other blank left in place makes the number fail to parse, which
    // sends the line down the keyword branch.
    while (!v.empty() && v.front() == ' ')
        v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ')
        v.remove_suffix(1);
    return v;
}

} // namespace

std::string_view AtError::meaningCms(int code) {
    if (const Entry* e = find(kCms, code))
        return e->meaning;
    // A code of 512 or more that is missing from the table, e.g. 600, gets a generic manufacturer
    // meaning. Any other missing code, e.g. 400, gives an empty meaning.
    return code >= 512 ? "短信猫厂家自定义错误" : "";
}

std::string_view AtError::meaningCme(int code) {
    const Entry* e = find(kCme, code);
    return e ? e->meaning : "";
}

AtError AtError::of(const AtAnswer& answer) {
    AtError out;
    const bool cms = answer.final == AtAnswer::Final::CmsError;
    const bool cme = answer.final == AtAnswer::Final::CmeError;
    out.text = answer.finalLine.empty() ? std::string("ERROR") : answer.finalLine;
    if (!cms && !cme) {
        // A plain ERROR keeps no code and Message scope. The note is converted to GBK so that it
        // matches the rest of the text.
        out.text += utf8ToGbk("（未说明原因）"); // a plain ERROR says nothing more
        return out;
    }
    const std::string_view value = valueOf(answer.finalLine);
    int code = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), code);
    // The parse must use up the whole value. "331" passes, while "SIM not inserted" or "12abc"
    // falls through to the keyword check.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
        // Given as text (AT+CMEE=2): what names the SIM or the network is not about the message.
        for (std::string_view word : {"SIM", "PIN", "PUK", "NETWORK", "SMSC", "SERVICE"})
            if (containsNoCase(value, word))
                out.scope = Scope::Modem;
        // An error given as words gets no code and no bracketed meaning. Without a matching
        // keyword it stays in Message scope.
        return out;
    }
    out.code = code;
    // "+CMS ERROR: 331" finds an entry with modem true, so the scope is Modem and the row waits.
    // "+CME ERROR: 21" finds modem false, so the row fails.
    const Entry* e = cms ? find(kCms, code) : find(kCme, code);
    // Codes the standard reserves for the manufacturer (512 and up) are the modem's own trouble.
    const bool modem = e ? e->modem : (cms && code >= 512);
    out.scope = modem ? Scope::Modem : Scope::Message;
    const std::string_view meaning = cms ? meaningCms(code) : meaningCme(code);
    // An unlisted code, e.g. "+CME ERROR: 600", still gets a bracketed note that the code is
    // undefined, and Message scope.
    out.text += utf8ToGbk("（") + utf8ToGbk(meaning.empty() ? "未定义的错误码" : std::string(meaning)) +
                utf8ToGbk("）");
    return out;
}

} // namespace mis::sms
