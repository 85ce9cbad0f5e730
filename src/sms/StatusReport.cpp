#include "sms/StatusReport.h"

#include "shared/Gbk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace mis::sms {
namespace {

std::string orDash(std::string text) {
    return text.empty() ? "-" : text;
}

// Columns a terminal gives a UTF-8 text: two for the wide East Asian characters (ideographs,
// fullwidth punctuation), one for the others.
size_t displayWidth(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        uint32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += length;
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

// Lines of cells, each column as wide as its widest cell, two spaces apart.
void appendTable(std::string& out, const std::vector<std::vector<std::string>>& lines) {
    std::vector<size_t> widths;
    for (const auto& line : lines) {
        widths.resize(std::max(widths.size(), line.size()));
        for (size_t i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], displayWidth(line[i]));
    }
    for (const auto& line : lines) {
        out += "  ";
        for (size_t i = 0; i < line.size(); ++i) {
            out += line[i];
            if (i + 1 < line.size())
                out.append(widths[i] - displayWidth(line[i]) + 2, ' ');
        }
        out += '\n';
    }
}

std::string stateText(const std::string& state) {
    static const std::pair<const char*, const char*> names[] = {
        {"ready", "就绪"},        {"sending", "发送中"}, {"not-ready", "未就绪"}, {"lost", "已断开"},
        {"recovering", "恢复中"}, {"closed", "未打开"},  {"running", "运行中"},   {"stopping", "停止中"},
    };
    for (const auto& [name, text] : names)
        if (state == name)
            return text;
    return orDash(gbkToUtf8(state));
}

// <rssi> of AT+CSQ: 0 is -113 dBm (or less), each step 2 dB more, 31 is -51 dBm (or more).
std::string signalText(const std::optional<int>& rssi) {
    if (!rssi)
        return "未知";
    if (*rssi < 0 || *rssi > 31)
        return std::to_string(*rssi);
    return std::to_string(*rssi) + "（" + std::to_string(-113 + 2 * *rssi) + " dBm）";
}

// <stat> of AT+CREG?.
std::string registrationText(const std::optional<int>& stat) {
    if (!stat)
        return "未知";
    switch (*stat) {
    case 0:
        return "未注册";
    case 1:
        return "本地网";
    case 2:
        return "搜索中";
    case 3:
        return "被拒绝";
    case 4:
        return "未知";
    case 5:
        return "漫游";
    default:
        return "其他（" + std::to_string(*stat) + "）";
    }
}

std::string timeText(const std::string& time) {
    return orDash(gbkToUtf8(time));
}

// The rows of one service: its own row (port empty), if it wrote one, and its modems.
struct ServiceRows {
    const StatusRow* service = nullptr;
    std::vector<const StatusRow*> modems;
    long long ageSeconds = 0; // of its freshest row
    bool alive = false;
};

std::vector<ServiceRows> byService(const std::vector<StatusRow>& rows) {
    std::vector<ServiceRows> services;
    std::vector<std::pair<std::string, std::string>> keys;
    for (const StatusRow& r : rows) {
        const auto key = std::make_pair(r.host, r.holder);
        const auto at = std::find(keys.begin(), keys.end(), key);
        ServiceRows* s = nullptr;
        if (at == keys.end()) {
            keys.push_back(key);
            services.emplace_back();
            s = &services.back();
            s->ageSeconds = r.ageSeconds;
        } else {
            s = &services[static_cast<size_t>(at - keys.begin())];
        }
        if (r.port.empty())
            s->service = &r;
        else
            s->modems.push_back(&r);
        s->ageSeconds = std::min(s->ageSeconds, r.ageSeconds);
        s->alive = s->alive || statusAlive(r);
    }
    return services;
}

void appendService(std::string& out, const ServiceRows& s) {
    const StatusRow& any = s.service ? *s.service : *s.modems.front();
    out += "主机 " + orDash(gbkToUtf8(any.host)) + "  服务 " + orDash(gbkToUtf8(any.holder)) + "  ";
    // The database server it wrote through: the node of a cluster it uses.
    if (!any.server.empty())
        out += "数据库 " + gbkToUtf8(any.server) + "  ";
    if (s.alive)
        out += (s.service ? stateText(s.service->state) : std::string("运行中")) + "（心跳 " +
               std::to_string(s.ageSeconds) + " 秒前）\n";
    else
        out += "无响应（最后心跳 " + std::to_string(s.ageSeconds) + " 秒前）\n";
    if (s.service) {
        const StatusRow& r = *s.service;
        out += "  今日发送 " + std::to_string(r.sentToday) + "，失败 " + std::to_string(r.failedToday) +
               "，接收 " + std::to_string(r.receivedToday) + "；最后发送 " + timeText(r.lastSend) +
               "，最后接收 " + timeText(r.lastReceived) + "\n";
    }
    if (s.modems.empty()) {
        out += "  （没有短信猫）\n";
        return;
    }
    std::vector<std::vector<std::string>> table = {{"端口", "状态", "信号", "注册", "运营商", "今日发送",
                                                    "今日失败", "今日接收", "最后发送", "最后接收"}};
    for (const StatusRow* m : s.modems)
        table.push_back({gbkToUtf8(m->port), stateText(m->state), signalText(m->signal),
                         registrationText(m->registration), orDash(gbkToUtf8(m->operatorName)),
                         std::to_string(m->sentToday), std::to_string(m->failedToday),
                         std::to_string(m->receivedToday), timeText(m->lastSend), timeText(m->lastReceived)});
    appendTable(out, table);
}

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string jsonText(const std::string& gbk) {
    return jsonString(gbkToUtf8(gbk));
}

std::string jsonTime(const std::string& gbk) {
    return gbk.empty() ? "null" : jsonText(gbk);
}

std::string jsonNumber(const std::optional<int>& value) {
    return value ? std::to_string(*value) : "null";
}

} // namespace

bool statusAlive(const StatusRow& row) {
    return row.ageSeconds <= kStatusAliveSeconds;
}

std::string statusReportText(const std::vector<StatusRow>& rows) {
    const std::vector<ServiceRows> services = byService(rows);
    if (services.empty())
        return "状态表中没有短信服务：运行中的服务每分钟写入一次状态。\n";
    const auto dead =
        std::count_if(services.begin(), services.end(), [](const ServiceRows& s) { return !s.alive; });
    std::string out = "短信服务状态：" + std::to_string(services.size()) + " 个服务";
    if (dead > 0)
        out += "，其中 " + std::to_string(dead) + " 个无响应";
    out += "\n";
    for (const ServiceRows& s : services) {
        out += "\n";
        appendService(out, s);
    }
    return out;
}

std::string statusReportJson(const std::vector<StatusRow>& rows) {
    if (rows.empty())
        return "[]\n";
    std::string out = "[\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const StatusRow& r = rows[i];
        out += "  {\"host\": " + jsonText(r.host) + ", \"holder\": " + jsonText(r.holder) +
               ", \"port\": " + jsonText(r.port) + ", \"state\": " + jsonText(r.state) +
               ", \"signal\": " + jsonNumber(r.signal) + ", \"registration\": " + jsonNumber(r.registration) +
               ", \"operator\": " + jsonText(r.operatorName) +
               ", \"sent_today\": " + std::to_string(r.sentToday) +
               ", \"failed_today\": " + std::to_string(r.failedToday) +
               ", \"received_today\": " + std::to_string(r.receivedToday) +
               ", \"last_send\": " + jsonTime(r.lastSend) +
               ", \"last_received\": " + jsonTime(r.lastReceived) +
               ", \"heartbeat\": " + jsonTime(r.heartbeat) +
               ", \"age_seconds\": " + std::to_string(r.ageSeconds) + ", \"server\": " + jsonText(r.server) +
               ", \"alive\": " + (statusAlive(r) ? "true" : "false") + "}";
        out += i + 1 < rows.size() ? ",\n" : "\n";
    }
    return out + "]\n";
}

} // namespace mis::sms
