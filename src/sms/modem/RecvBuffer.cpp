#include "sms/modem/RecvBuffer.h"

#include "shared/Gbk.h"

#include <algorithm>
#include <charconv>

namespace mis::sms {
namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

size_t findNoCase(std::string_view text, std::string_view marker, size_t from = 0) {
    if (from > text.size())
        return std::string::npos;
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), marker.begin(),
                          marker.end(), [](char a, char b) { return upper(a) == upper(b); });
    return it == text.end() && !marker.empty() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCmt = "+CMT:";
constexpr std::string_view kCmgl = "+CMGL:";
constexpr std::string_view kCmgr = "+CMGR:";

bool startsWithReport(std::string_view line) {
    return findNoCase(line.substr(0, 6), kCmt) == 0 || findNoCase(line.substr(0, 6), kCmgl) == 0 ||
           findNoCase(line.substr(0, 6), kCmgr) == 0;
}

// The body length a text-format header carries in its last field, read as a decimal integer
// (leading blanks and a sign allowed); nullopt if that field is not one.
std::optional<long long> announcedLength(std::string_view header) {
    size_t comma = header.rfind(',');
    std::string_view field = comma == std::string_view::npos ? header : header.substr(comma + 1);
    while (!field.empty() && field.front() == ' ')
        field.remove_prefix(1);
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty() || field.size() > 10)
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

} // namespace

size_t RecvBuffer::find(std::string_view marker, size_t from) const {
    return findNoCase(m_text, marker, from);
}

bool RecvBuffer::removeFirst(std::string_view marker) {
    size_t at = find(marker);
    if (at == std::string::npos)
        return false;
    m_text.erase(at, marker.size());
    return true;
}

void RecvBuffer::tidy() {
    if (m_text.find('+') == std::string::npos)
        m_text.clear();
}

bool RecvBuffer::holdsCmgsResult() const {
    size_t cmgs = find("+CMGS:");
    size_t ok = find("OK\r\n");
    return cmgs != std::string::npos && ok != std::string::npos && ok >= cmgs;
}

bool RecvBuffer::takeCmgsResult() {
    if (!holdsCmgsResult())
        return false;
    removeFirst("+CMGS:");
    removeFirst("OK\r\n");
    return true;
}

RecvBuffer::FrameResult RecvBuffer::frameReport() {
    size_t cmt = find(kCmt), cmgl = find(kCmgl), cmgr = find(kCmgr);
    if (cmt == std::string::npos && cmgl == std::string::npos && cmgr == std::string::npos)
        return {};

    // Where the report starts: the first "+CMT:", else the first "+CMGL:"; a "+CMGR:" after
    // that point (or anywhere, if neither) wins.
    size_t start = 0;
    if (cmt != std::string::npos)
        start = cmt;
    else if (cmgl != std::string::npos)
        start = cmgl;
    if (cmgr != std::string::npos) {
        size_t r = find(kCmgr, start);
        if (r != std::string::npos)
            start = r;
    }

    std::string_view w = std::string_view(m_text).substr(start);
    size_t headerEnd = w.find(kCrLf);
    if (headerEnd == std::string_view::npos)
        return {};
    std::string_view header = w.substr(0, headerEnd);
    size_t dataStart = headerEnd + 2;
    size_t dataEnd = w.find(kCrLf, dataStart);
    if (dataEnd == std::string_view::npos)
        return {};

    // Headers with a quoted number ("+...") are text-format reports whose last field is the
    // body's length: characters for plain bodies, octets (half the hex digits) for UCS-2.
    if (header.find("\"+") != std::string_view::npos) {
        std::optional<long long> length = announcedLength(header);
        if (!length) {
            FrameResult dropped;
            dropped.warning = utf8ToGbk("短信报告头无法识别，已丢弃：") + std::string(header);
            m_text.erase(0, start + dataStart);
            tidy();
            return dropped;
        }
        if (static_cast<long long>(dataEnd - dataStart) < *length) {
            // A plain body may itself hold CR LF: take further lines while they add up to the
            // announced length exactly. If they never do (another report follows, or the
            // length was wrong), the first line is the body.
            size_t end = dataEnd;
            while (static_cast<long long>(end - dataStart) < *length) {
                size_t next = w.find(kCrLf, end + 2);
                if (startsWithReport(w.substr(end + 2)))
                    break;
                if (next == std::string_view::npos)
                    return {}; // the rest of the body is still on its way
                end = next;
            }
            if (static_cast<long long>(end - dataStart) == *length)
                dataEnd = end;
        }
    }

    FrameResult framed;
    framed.item = RecvItem{std::string(header), std::string(w.substr(dataStart, dataEnd - dataStart))};
    m_text.erase(0, start + dataEnd + 2);
    tidy();
    return framed;
}

} // namespace mis::sms
