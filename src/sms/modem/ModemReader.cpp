#include "sms/modem/ModemReader.h"

#include "sms/modem/AsciiCase.h"
#include "sms/modem/TextHeader.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace mis::sms {
namespace {

// Information lines kept for one command; a modem that sends more is not answering it.
constexpr size_t kMaxAnswerBytes = 4 * ModemReader::kMaxLine;

bool noise(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return startsNoCase(s, p); });
}

bool equalsAny(std::string_view s, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return equalsNoCase(s, w); });
}

// A line as it is read: without the control bytes in front of it.
std::string_view content(std::string_view line) {
    while (!line.empty() && noise(line.front()))
        line.remove_prefix(1);
    return line;
}

// A line as it is compared with result codes and commands: without trailing blanks either.
std::string_view word(std::string_view line) {
    line = content(line);
    while (!line.empty() && (line.back() == ' ' || noise(line.back())))
        line.remove_suffix(1);
    return line;
}

// Headers whose body may announce its length (text format with AT+CSDH=1, 3GPP TS 27.005 3.4.1
// and 3.4.3); a further line that begins with one ends the search for the rest of a body.
bool lengthedTag(std::string_view line) {
    return startsWithAny(line, {"+CMT:", "+CMGR:", "+CMGL:"});
}

// "+CDS: <length>": a status report in PDU form, whose PDU follows on the next line. In text
// form the report is one line (3GPP TS 27.005 3.4.1).
bool pduStatusReport(std::string_view line) {
    if (!startsNoCase(line, "+CDS:"))
        return false;
    std::string_view rest = word(line.substr(5));
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    return !rest.empty() &&
           std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool reportHeader(std::string_view line) {
    return lengthedTag(line) || startsNoCase(line, "+CBM:") || pduStatusReport(line);
}

// The body length a text-format header carries in its last field, read as a decimal integer
// (leading blanks and a sign allowed); nullopt when that field is not one.
std::optional<long long> announcedLength(std::string_view header) {
    const size_t comma = header.rfind(',');
    std::string_view field = comma == std::string_view::npos ? header : header.substr(comma + 1);
    while (!field.empty() && field.front() == ' ')
        field.remove_prefix(1);
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty() || field.size() > 10)
        return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

// How a "+CMT:" header says how long its body is (3GPP TS 27.005 3.4.1), by its fields:
//   PDU format                +CMT: [<alpha>],<length>                      2 fields
//   text format, AT+CSDH=0    +CMT: <oa>,[<alpha>],<scts>                   3 fields
//   text format, AT+CSDH=1    +CMT: <oa>,[<alpha>],<scts>,<tooa>,<fo>,<pid>,<dcs>,<sca>,<tosca>,<length>
// A PDU is one line of hex whatever its length (which counts octets of the TPDU). The text
// format's length counts the characters of the body, which may hold line breaks. The short
// header has none, so its body is open: see ModemReader.
enum class CmtForm { Pdu, Short, Full };
CmtForm cmtForm(std::string_view header) {
    const size_t fields = SplitHeaderFields(header.substr(5)).size();
    if (fields <= 2)
        return CmtForm::Pdu;
    return fields < 10 ? CmtForm::Short : CmtForm::Full;
}

// An information or result code line of the modem (V.250 5.7: "+" and an upper-case name up to
// a colon, such as "+CMGS: 4", "+CMS ERROR: 500", "+CMTI: ...").
bool modemCodeLine(std::string_view w) {
    if (w.size() < 3 || w[0] != '+' || w[1] < 'A' || w[1] > 'Z')
        return false;
    for (size_t i = 2; i < w.size(); ++i) {
        const char c = w[i];
        if (c == ':')
            return true;
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '))
            return false;
    }
    return false;
}

bool unsolicitedLine(std::string_view w) {
    return equalsAny(w, {"RING", "RDY", "SMS READY", "CALL READY", "START", "PB DONE"});
}

// Final result codes: V.250 5.7.1, 3GPP TS 27.005 3.2.5 and 27.007 9.2; "COMMAND NOT SUPPORT"
// is what some modems send for a command they do not know.
std::optional<AtAnswer::Final> finalResult(std::string_view w) {
    if (equalsNoCase(w, "OK"))
        return AtAnswer::Final::Ok;
    if (startsNoCase(w, "+CMS ERROR"))
        return AtAnswer::Final::CmsError;
    if (startsNoCase(w, "+CME ERROR"))
        return AtAnswer::Final::CmeError;
    if (equalsAny(w, {"ERROR", "NO CARRIER", "NO DIALTONE", "BUSY", "NO ANSWER", "COMMAND NOT SUPPORT"}))
        return AtAnswer::Final::Error;
    return std::nullopt;
}

ModemEvent lineEvent(ModemEvent::Kind kind, std::string_view line, bool banner = false) {
    ModemEvent e;
    e.kind = kind;
    e.line = std::string(line);
    e.banner = banner;
    return e;
}

} // namespace

void ModemReader::beginCommand(std::string_view commandLine) {
    m_command = std::string(word(commandLine));
    m_answer = {};
    m_answerBytes = 0;
}

void ModemReader::abandonCommand() {
    m_command.reset();
    m_answer = {};
    m_answerBytes = 0;
}

void ModemReader::reset() {
    *this = ModemReader();
}

size_t ModemReader::heldBytes() const {
    size_t n = m_partial.size() + m_answerBytes + (m_command ? m_command->size() : 0);
    for (const Line& l : m_held)
        n += l.text.size() + l.end.size();
    return n;
}

std::vector<ModemEvent> ModemReader::feed(std::string_view bytes) {
    std::vector<ModemEvent> out;
    for (char c : bytes)
        takeByte(c, out);
    return out;
}

std::vector<ModemEvent> ModemReader::settle() {
    std::vector<ModemEvent> out;
    while (m_held.size() >= 2) {
        if (m_openBody)
            emitOpenBody(out);
        else
            emitReport(1, out);
    }
    return out;
}

bool ModemReader::endsOpenBody(std::string_view line) const {
    const std::string_view text = content(line);
    const std::string_view w = word(line);
    if (w.empty())
        return false;
    if (reportHeader(text) || modemCodeLine(w) || unsolicitedLine(w))
        return true;
    if (!m_command)
        return false; // a result code nobody asked for is no answer: body
    if (!m_command->empty() && equalsNoCase(w, *m_command))
        return true; // the echo of a command written meanwhile
    const std::optional<AtAnswer::Final> final = finalResult(w);
    // After a PDU the answer is "+CMGS: <mr>" (which ends the body) and then OK; a bare OK
    // before it is the message's.
    return final && (!m_command->empty() || *final != AtAnswer::Final::Ok);
}

void ModemReader::emitOpenBody(std::vector<ModemEvent>& out) {
    // Empty lines at its end separated it from the modem's next output.
    size_t bodyLines = m_held.size() - 1;
    while (bodyLines > 1 && m_held[bodyLines].text.empty())
        --bodyLines;
    emitReport(bodyLines, out);
}

void ModemReader::takeByte(char c, std::vector<ModemEvent>& out) {
    if (c == '\n' && m_afterCr) {
        // CR LF: the line ended at the CR already; a held body line learns its real end.
        m_afterCr = false;
        for (Line& l : m_held)
            if (l.number == m_lastCrLine)
                l.end = "\r\n";
        return;
    }
    m_afterCr = false;
    if (c == '\r' || c == '\n') {
        endLine(c == '\r' ? "\r" : "\n", out);
        m_afterCr = c == '\r';
        return;
    }
    if (m_dropping)
        return;
    if (m_partial.size() == kMaxLine) {
        while (!m_held.empty())
            giveUpHeld(out);
        out.push_back(lineEvent(ModemEvent::Kind::Stray, m_partial));
        m_partial.clear();
        m_dropping = true;
        return;
    }
    m_partial.push_back(c);
    if (m_partial == "> " && (m_held.empty() || (m_openBody && m_held.size() >= 2)) && m_command &&
        startsNoCase(*m_command, "AT+CMGS")) {
        if (!m_held.empty())
            emitOpenBody(out);
        out.push_back(lineEvent(ModemEvent::Kind::Prompt, {}));
        m_partial.clear();
    }
}

void ModemReader::endLine(const char* end, std::vector<ModemEvent>& out) {
    m_lastCrLine = ++m_lines;
    if (m_dropping) {
        m_dropping = false;
        return;
    }
    Line line{std::move(m_partial), end, m_lines};
    m_partial.clear();
    readLine(std::move(line), out);
}

void ModemReader::readLine(Line line, std::vector<ModemEvent>& out) {
    if (m_held.empty())
        readOwnLine(std::move(line), out);
    else
        readBodyLine(std::move(line), out);
}

void ModemReader::readBodyLine(Line line, std::vector<ModemEvent>& out) {
    if (m_held.size() == 1) {
        // The line after a header is its body, whatever it says.
        m_bodyBytes = m_textBytes = line.text.size();
        m_held.push_back(std::move(line));
        if (!m_openBody && (!m_bodyLength || static_cast<long long>(m_bodyBytes) >= *m_bodyLength))
            emitReport(1, out);
        return;
    }
    if (m_openBody) {
        if (endsOpenBody(line.text)) {
            emitOpenBody(out);
            readLine(std::move(line), out);
            return;
        }
        m_bodyBytes += m_held.back().end.size() + line.text.size();
        m_held.push_back(std::move(line));
        if (m_bodyBytes > kMaxLine)
            emitOpenBody(out);
        return;
    }
    if (lengthedTag(content(line.text))) {
        emitReport(1, out);
        readLine(std::move(line), out);
        return;
    }
    m_bodyBytes += m_held.back().end.size() + line.text.size();
    m_textBytes += line.text.size();
    m_held.push_back(std::move(line));
    // A line break of the message is one character; the modem may send it as CR LF.
    const auto asSent = static_cast<long long>(m_bodyBytes);
    const auto asCharacters = static_cast<long long>(m_textBytes + m_held.size() - 2);
    if (asSent == *m_bodyLength || asCharacters == *m_bodyLength)
        emitReport(m_held.size() - 1, out);
    else if (asCharacters > *m_bodyLength || m_bodyBytes > kMaxLine)
        emitReport(1, out);
}

void ModemReader::readOwnLine(Line line, std::vector<ModemEvent>& out) {
    if (line.text.empty())
        return;
    const std::string_view text = content(line.text);
    const std::string_view w = word(line.text);
    if (w.empty()) {
        out.push_back(lineEvent(ModemEvent::Kind::Stray, line.text));
        return;
    }
    if (reportHeader(text)) {
        m_bodyLength.reset();
        m_openBody = false;
        if (startsNoCase(text, "+CMT:")) {
            const CmtForm form = cmtForm(text);
            if (form != CmtForm::Short && !announcedLength(text)) {
                out.push_back(lineEvent(ModemEvent::Kind::Stray, line.text));
                return;
            }
            if (form == CmtForm::Full)
                m_bodyLength = announcedLength(text);
            m_openBody = form == CmtForm::Short;
        } else if (lengthedTag(text) && text.find("\"+") != std::string_view::npos) {
            m_bodyLength = announcedLength(text);
            if (!m_bodyLength) {
                out.push_back(lineEvent(ModemEvent::Kind::Stray, line.text));
                return;
            }
        }
        line.text = std::string(text);
        m_held.push_back(std::move(line));
        return;
    }
    if (m_command && !m_command->empty() && equalsNoCase(w, *m_command)) {
        m_answer.echoed = true; // the echo
        return;
    }

    if (const auto final = finalResult(w)) {
        if (!m_command) {
            out.push_back(lineEvent(ModemEvent::Kind::Stray, line.text));
            return;
        }
        ModemEvent e;
        e.kind = ModemEvent::Kind::Answer;
        e.answer = std::move(m_answer);
        e.answer.final = *final;
        e.answer.finalLine = std::string(w);
        out.push_back(std::move(e));
        abandonCommand();
        return;
    }

    // Unsolicited result codes: 3GPP TS 27.005 3.4.1, 27.007 6.11 and 7.6.
    if (equalsNoCase(w, "RING") ||
        startsWithAny(w, {"+CMTI:", "+CDSI:", "+CBMI:", "+CRING:", "+CLIP:", "+CDS:"})) {
        out.push_back(lineEvent(ModemEvent::Kind::Notice, w));
        return;
    }
    // What a modem says when it has (re)started; +CPIN and +CFUN are answers when asked for.
    if (equalsAny(w, {"RDY", "SMS READY", "CALL READY", "START", "PB DONE"}) ||
        (startsNoCase(w, "+CPIN:") && !(m_command && containsNoCase(*m_command, "+CPIN")))) {
        out.push_back(lineEvent(ModemEvent::Kind::Notice, w, true));
        return;
    }
    if (startsNoCase(w, "+CFUN:") && !(m_command && containsNoCase(*m_command, "+CFUN"))) {
        std::string_view mode = w.substr(6);
        while (!mode.empty() && mode.front() == ' ')
            mode.remove_prefix(1);
        out.push_back(lineEvent(ModemEvent::Kind::Notice, w, mode == "1")); // 1: full functionality
        return;
    }
    // A prompt nobody asked for.
    if (w == ">" || text.starts_with("> ")) {
        out.push_back(lineEvent(ModemEvent::Kind::Stray, line.text));
        return;
    }

    if (m_command && m_answerBytes + w.size() <= kMaxAnswerBytes) {
        m_answerBytes += w.size();
        m_answer.info.emplace_back(w);
        return;
    }
    out.push_back(lineEvent(ModemEvent::Kind::Stray, line.text));
}

void ModemReader::emitReport(size_t bodyLines, std::vector<ModemEvent>& out) {
    ModemEvent e;
    e.kind = ModemEvent::Kind::Report;
    e.item.mesg = std::move(m_held[0].text);
    for (size_t i = 1; i <= bodyLines; ++i) {
        if (i > 1)
            e.item.data += m_held[i - 1].end;
        e.item.data += m_held[i].text;
    }
    out.push_back(std::move(e));

    std::vector<Line> rest(
        std::make_move_iterator(m_held.begin() + static_cast<std::ptrdiff_t>(bodyLines) + 1),
        std::make_move_iterator(m_held.end()));
    m_held.clear();
    m_bodyLength.reset();
    m_openBody = false;
    m_bodyBytes = m_textBytes = 0;
    for (Line& l : rest)
        readLine(std::move(l), out);
}

void ModemReader::giveUpHeld(std::vector<ModemEvent>& out) {
    if (m_held.size() >= 2) {
        if (m_openBody)
            emitOpenBody(out);
        else
            emitReport(1, out);
        return;
    }
    out.push_back(lineEvent(ModemEvent::Kind::Stray, m_held[0].text));
    m_held.clear();
    m_bodyLength.reset();
    m_openBody = false;
    m_bodyBytes = m_textBytes = 0;
}

} // namespace mis::sms
