#include "sms/modem/AtAnswer.h"

#include "sms/modem/RecvBuffer.h"

#include <algorithm>

namespace mis::sms {
namespace {

constexpr std::string_view kCrLf = "\r\n";

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(),
                                                   [](char a, char b) { return upper(a) == upper(b); });
}

bool equalsNoCase(std::string_view s, std::string_view word) {
    return s.size() == word.size() && startsNoCase(s, word);
}

enum class Kind { Blank, Echo, Final, Info, Prompt, ReportHeader, Data, Other };

// Unsolicited reports whose header line is followed by a data line (3GPP TS 27.005 3.4.1, 3.4.2
// and the listings of AT+CMGL and AT+CMGR).
bool isReportHeader(std::string_view line) {
    for (std::string_view p : {"+CMT:", "+CMGR:", "+CMGL:", "+CBM:"})
        if (startsNoCase(line, p))
            return true;
    return false;
}

Kind classify(std::string_view line) {
    while (!line.empty() && line.back() == '\r') // an echo ends with CR alone
        line.remove_suffix(1);
    if (line.empty())
        return Kind::Blank;
    if (line == ">" || line.starts_with("> "))
        return Kind::Prompt;
    if (startsNoCase(line, "AT"))
        return Kind::Echo;
    if (equalsNoCase(line, "OK") || equalsNoCase(line, "ERROR") || startsNoCase(line, "+CMS ERROR") ||
        startsNoCase(line, "+CME ERROR"))
        return Kind::Final;
    if (isReportHeader(line))
        return Kind::ReportHeader;
    for (std::string_view p : {"+CMGS:", "+CMGF:", "+CSCA:"})
        if (startsNoCase(line, p))
            return Kind::Info;
    return Kind::Other;
}

struct Line {
    size_t begin = 0;
    size_t end = 0;  // before the CR LF
    size_t next = 0; // after the CR LF
    Kind kind = Kind::Other;
    std::string_view text;
};

// Calls visit(line) for every complete line, the data line after a report header as Data, and
// then visitTail(begin) with the start of the incomplete rest (if any) and whether that rest is
// a report's data line. visit returns false to stop.
template <typename Visit, typename Tail> void walk(const std::string& text, Visit visit, Tail visitTail) {
    size_t pos = 0;
    bool data = false;
    while (pos < text.size()) {
        const size_t eol = text.find(kCrLf, pos);
        if (eol == std::string::npos) {
            visitTail(pos, data);
            return;
        }
        Line line{pos, eol, eol + 2, Kind::Data, std::string_view(text).substr(pos, eol - pos)};
        if (!data)
            line.kind = classify(line.text);
        data = line.kind == Kind::ReportHeader;
        if (!visit(line))
            return;
        pos = line.next;
    }
}

std::string trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    return std::string(line);
}

// Erases the ranges [begin, end), given in increasing order.
void eraseRanges(RecvBuffer& buffer, const std::vector<std::pair<size_t, size_t>>& ranges) {
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
        buffer.erase(it->first, it->second - it->first);
}

} // namespace

std::string AtAnswer::infoLine(std::string_view prefix) const {
    for (const std::string& line : info)
        if (startsNoCase(line, prefix))
            return line;
    return {};
}

namespace at_answer {

std::optional<AtAnswer> take(RecvBuffer& buffer) {
    std::optional<AtAnswer> answer;
    AtAnswer partial;
    std::vector<std::pair<size_t, size_t>> taken;
    walk(
        buffer.text(),
        [&](const Line& line) {
            switch (line.kind) {
            case Kind::Info:
                partial.info.push_back(trimmed(line.text));
                taken.emplace_back(line.begin, line.next);
                return true;
            case Kind::Echo:
            case Kind::Prompt:
                taken.emplace_back(line.begin, line.next);
                return true;
            case Kind::Final: {
                partial.finalLine = trimmed(line.text);
                const std::string_view f = partial.finalLine;
                partial.final = equalsNoCase(f, "OK")           ? AtAnswer::Final::Ok
                                : equalsNoCase(f, "ERROR")      ? AtAnswer::Final::Error
                                : startsNoCase(f, "+CMS ERROR") ? AtAnswer::Final::CmsError
                                                                : AtAnswer::Final::CmeError;
                taken.emplace_back(line.begin, line.next);
                answer = std::move(partial);
                return false;
            }
            default:
                return true;
            }
        },
        [](size_t, bool) {});
    if (answer)
        eraseRanges(buffer, taken);
    return answer;
}

bool takePrompt(RecvBuffer& buffer) {
    std::optional<std::pair<size_t, size_t>> prompt;
    const std::string& text = buffer.text();
    walk(
        text,
        [&](const Line& line) {
            if (line.kind != Kind::Prompt)
                return true;
            prompt.emplace(line.begin, line.next);
            return false;
        },
        [&](size_t begin, bool data) {
            if (!data && text.compare(begin, 2, "> ") == 0)
                prompt.emplace(begin, begin + 2);
        });
    if (prompt)
        buffer.erase(prompt->first, prompt->second - prompt->first);
    return prompt.has_value();
}

void drain(RecvBuffer& buffer) {
    std::vector<std::pair<size_t, size_t>> stale;
    walk(
        buffer.text(),
        [&](const Line& line) {
            if (line.kind == Kind::Echo || line.kind == Kind::Final || line.kind == Kind::Info ||
                line.kind == Kind::Prompt)
                stale.emplace_back(line.begin, line.next);
            return true;
        },
        [](size_t, bool) {});
    eraseRanges(buffer, stale);
}

} // namespace at_answer
} // namespace mis::sms
