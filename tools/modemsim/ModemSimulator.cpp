#include "ModemSimulator.h"

#include "ReportBuilder.h"
#include "SubmitDecoder.h"
#include "shared/Error.h"
#include "sms/modem/AtCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

namespace mis::modemsim {
namespace {

constexpr const char* kOk = "\r\nOK\r\n";
constexpr const char* kError = "\r\nERROR\r\n";

std::string upperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Splits off the first blank-separated word.
std::string nextWord(std::string_view& rest) {
    size_t b = rest.find_first_not_of(' ');
    if (b == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(b);
    size_t e = rest.find(' ');
    std::string word(rest.substr(0, e));
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 1);
    return word;
}

// \r \n \t \\ and \xHH in control texts.
std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out.push_back(s[i]);
            continue;
        }
        char c = s[++i];
        if (c == 'r')
            out.push_back('\r');
        else if (c == 'n')
            out.push_back('\n');
        else if (c == 't')
            out.push_back('\t');
        else if (c == 'x' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else
            out.push_back(c);
    }
    return out;
}

std::string visible(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else
            out.push_back(static_cast<char>(c));
    }
    return out + "\"";
}

bool isNumber(std::string_view s) {
    if (s.empty() || s.size() > 6)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

ModemSimulator::ModemSimulator(Options options, Output output, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_output(std::move(output)),
      m_clock(m_options.clock ? *m_options.clock : mis::Clock::system()), m_random(m_options.seed) {
    if (!m_options.logPath.empty()) {
        m_log.open(m_options.logPath, std::ios::app);
        if (!m_log)
            throw mis::Error("cannot write the log " + m_options.logPath);
    }
}

void ModemSimulator::write(std::string_view bytes) {
    if (bytes.empty())
        return;
    if (m_options.verbose)
        std::cerr << m_options.name << (m_options.name.empty() ? "" : " ") << ">> " << visible(bytes)
                  << std::endl;
    m_output(bytes);
}

void ModemSimulator::later(qint64 ms, const std::string& bytes) {
    // Timers that have fired are dropped here, never inside their own callback.
    m_later.remove_if([](const std::unique_ptr<mis::ClockTimer>& t) { return !t->isActive(); });
    m_later.push_back(m_clock.createTimer([this, bytes] { write(bytes); }));
    m_later.back()->start(ms);
}

void ModemSimulator::log(const std::string& json) {
    if (m_log.is_open()) {
        m_log << json << '\n';
        m_log.flush();
    }
}

void ModemSimulator::receive(std::string_view bytes) {
    if (m_options.verbose)
        std::cerr << m_options.name << (m_options.name.empty() ? "" : " ") << "<< " << visible(bytes)
                  << std::endl;
    m_input.append(bytes);
    for (;;) {
        if (m_pduEntry) {
            // PDU entry ends with Ctrl-Z (send) or ESC (cancel), 3GPP TS 27.005 3.5.1.
            size_t end = m_input.find_first_of("\x1A\x1B");
            if (end == std::string::npos)
                return;
            std::string pdu = m_input.substr(0, end);
            bool cancel = m_input[end] == '\x1B';
            m_input.erase(0, end + 1);
            m_pduEntry = false;
            if (cancel)
                answer(kOk);
            else
                handlePdu(trim(pdu));
            continue;
        }
        // Outside a PDU, ESC means nothing to most modems; they wait for "AT". Some keep it in
        // their command line, which then is no command: it goes unanswered.
        if (!m_keepEscape)
            std::erase(m_input, '\x1B');
        size_t end = m_input.find_first_of("\r\n");
        if (end == std::string::npos)
            return;
        std::string line = trim(m_input.substr(0, end));
        m_input.erase(0, end + 1);
        if (line.find('\x1B') != std::string::npos) {
            log("{\"event\":\"garbled\"}");
            if (m_escapeError) {
                if (m_options.echo)
                    write(line + "\r");
                answer(kError);
            }
            continue;
        }
        if (!line.empty())
            handleCommand(line);
    }
}

const ModemSimulator::Override* ModemSimulator::findOverride(const std::string& upperKey) {
    Override* best = nullptr;
    size_t bestLength = 0;
    for (auto& [key, ov] : m_overrides) {
        if (upperKey.starts_with(key) && (best == nullptr || key.size() > bestLength)) {
            best = &ov;
            bestLength = key.size();
        }
    }
    if (best == nullptr || ++best->seen % best->every != 0)
        return nullptr;
    return best;
}

void ModemSimulator::answer(const std::string& reply) {
    if (m_lateMax <= 0) {
        write(reply);
        return;
    }
    // Late, but never before an earlier answer: a modem answers its commands in order.
    const qint64 now = m_clock.nowMs();
    const qint64 due =
        std::max(now + std::uniform_int_distribution<int>(m_lateMin, m_lateMax)(m_random), m_lastDue + 1);
    m_lastDue = due;
    log("{\"event\":\"late\",\"ms\":" + std::to_string(due - now) + ",\"answer\":" + jsonString(reply) + "}");
    later(due - now, reply);
}

void ModemSimulator::send(const std::string& reply, const Override* ov) {
    if (ov == nullptr) {
        answer(reply);
        return;
    }
    if (ov->afterMs > 0 && ov->kind != Override::Delay) {
        // The misbehaviour's answer, that long late; other commands are answered meanwhile.
        Override now = *ov;
        now.afterMs = 0;
        const auto held = std::make_shared<std::string>();
        const Output output = m_output;
        m_output = [held](std::string_view bytes) { held->append(bytes); };
        const int lateMin = m_lateMin, lateMax = m_lateMax;
        m_lateMin = m_lateMax = 0;
        send(reply, &now);
        m_lateMin = lateMin;
        m_lateMax = lateMax;
        m_output = output;
        if (!held->empty())
            later(ov->afterMs, *held);
        return;
    }
    switch (ov->kind) {
    case Override::Ok:
        answer(kOk);
        break;
    case Override::Error:
        answer(kError);
        break;
    case Override::Cms:
        answer("\r\n+CMS ERROR: " + std::to_string(ov->value) + "\r\n");
        break;
    case Override::Silent:
    case Override::NoPrompt:
        break;
    case Override::Reply:
        answer(ov->text);
        break;
    case Override::Partial:
        answer(reply.substr(0, ov->value < 0 ? reply.size() / 2 : static_cast<size_t>(ov->value)));
        break;
    case Override::Delay:
        later(ov->value, reply);
        break;
    case Override::Report:
        // An incoming message that arrives while the command is carried out, in the format
        // the modem is in.
        {
            const std::string stamp = m_stamp.empty() ? nowStamp() : m_stamp;
            arrive(
                {"+8613700000000", "命令之间到达的短信", stamp, {}, true, {}},
                m_format == 0
                    ? pduReport(deliverPdu("13700000000", "命令之间到达的短信", stamp, m_options.centre, 8))
                    : textReport("+8613700000000", "命令之间到达的短信", stamp, m_options.centre, true));
        }
        answer(reply);
        break;
    case Override::Inject:
        // What the control line would send, then the usual answer: a chosen report that
        // arrives while the command is carried out.
        control(ov->text);
        answer(reply);
        break;
    }
}

void ModemSimulator::handleCommand(const std::string& line) {
    std::string upper = upperCase(line);
    log("{\"event\":\"command\",\"command\":" + jsonString(line) +
        (m_options.echo ? ",\"echo\":true}" : "}"));
    if (m_options.echo)
        write(line + "\r");
    const Override* ov = findOverride(upper);
    if (ov && (ov->kind == Override::Silent || ov->kind == Override::Error || ov->kind == Override::Cms)) {
        send({}, ov); // ignored: no effect on the modem's state
        return;
    }
    Answer a = evaluate(line, upper);
    if (a.enterPdu && !(ov && ov->kind == Override::Ok)) {
        m_pduEntry = true;
    }
    send(a.reply, ov);
}

ModemSimulator::Answer ModemSimulator::evaluate(const std::string& line, const std::string& upper) {
    if (upper == "AT" || upper == "ATZ" || upper == "AT&F")
        return {kOk};
    if (upper.starts_with("ATE") || upper.starts_with("ATV")) {
        // ATE<n>V<n> in any order: E sets the echo, V must stay verbose.
        for (size_t i = 2; i < upper.size(); i += 2) {
            if (i + 1 >= upper.size() || (upper[i] != 'E' && upper[i] != 'V') ||
                (upper[i + 1] != '0' && upper[i + 1] != '1'))
                return {kError};
        }
        for (size_t i = 2; i + 1 < upper.size(); i += 2)
            if (upper[i] == 'E')
                m_options.echo = upper[i + 1] == '1';
        return {kOk};
    }
    // The SIM and the network (3GPP TS 27.007 8.3, 7.2): a SIM that is not ready refuses every
    // message command, and a modem off the network every send.
    if (upper == "AT+CPIN?") {
        if (m_sim == "absent")
            return {"\r\n+CME ERROR: 10\r\n"};
        return {"\r\n+CPIN: " + m_sim + "\r\n" + kOk};
    }
    if (upper == "AT+CREG?")
        return {"\r\n+CREG: 0," + std::to_string(m_creg) + "\r\n" + kOk};
    // Signal and operator (3GPP TS 27.007 8.5, 7.3) need no SIM: asked before the SIM check.
    if (upper == "AT+CSQ")
        return {"\r\n+CSQ: " + std::to_string(m_rssi) + "," + std::to_string(m_ber) + "\r\n" + kOk};
    if (upper == "AT+CSQ=?")
        return {"\r\n+CSQ: (0-31,99),(0-7,99)\r\n" + std::string(kOk)};
    if (upper == "AT+COPS?") {
        // Automatic selection; the operator is named only while registered.
        if (m_creg != 1 && m_creg != 5)
            return {"\r\n+COPS: 0\r\n" + std::string(kOk)};
        return {"\r\n+COPS: 0," + std::to_string(m_copsFormat) + ",\"" + m_operator + "\"\r\n" + kOk};
    }
    if (upper == "AT+COPS=3,0" || upper == "AT+COPS=3,1") {
        m_copsFormat = upper.back() - '0';
        return {kOk};
    }
    if (m_sim != "READY" &&
        (upper.starts_with("AT+CM") || upper.starts_with("AT+CS") || upper.starts_with("AT+CNMI")))
        return {m_sim == "absent" ? "\r\n+CMS ERROR: 310\r\n" : "\r\n+CMS ERROR: 311\r\n"};
    if (m_creg != 1 && m_creg != 5 && upper.starts_with("AT+CMGS="))
        return {"\r\n+CMS ERROR: 331\r\n"};
    if (upper.starts_with("AT+CNMI=")) {
        // <mode>,<mt>,...: <mt> 0 stores quietly, 1 stores and notices, 2 and 3 route to the line.
        const size_t comma = upper.find(',');
        const char mt = comma == std::string::npos || comma + 1 >= upper.size() ? '0' : upper[comma + 1];
        if (m_lineOnly && mt == '1')
            return {"\r\n+CMS ERROR: 303\r\n"}; // operation not supported
        m_route = mt == '1' ? Route::Notice : mt == '2' || mt == '3' ? Route::Line : Route::Store;
        return {kOk};
    }
    if (upper == "AT+CSDH=0" || upper == "AT+CSDH=1" || upper.starts_with("AT+CMEE=") ||
        upper.starts_with("AT+CSCS="))
        return {kOk};
    if (upper.starts_with("AT+CMGR="))
        return {readStored(upper)};
    if (upper.starts_with("AT+CMGL"))
        return {listStored(line)};
    if (upper.starts_with("AT+CMGD="))
        return {deleteStored(upper)};
    if (upper.starts_with("AT+CPMS")) {
        const std::string counts = std::to_string(m_store.size()) + "," + std::to_string(m_storeSize);
        if (upper == "AT+CPMS?")
            return {"\r\n+CPMS: \"SM\"," + counts + ",\"SM\"," + counts + ",\"SM\"," + counts + "\r\n" + kOk};
        return {"\r\n+CPMS: " + counts + "," + counts + "," + counts + "\r\n" + kOk};
    }
    if (upper == "AT+CMGF=0" || upper == "AT+CMGF=1") {
        m_format = upper.back() - '0';
        return {kOk};
    }
    if (upper == "AT+CMGF?")
        return {"\r\n+CMGF: " + std::to_string(m_format) + "\r\n" + kOk};
    if (upper.starts_with("AT+CSCA=")) {
        m_csca = line.substr(8);
        return {kOk};
    }
    if (upper == "AT+CSCA?")
        return {"\r\n+CSCA: " + m_csca + ",145\r\n" + kOk};
    if (upper.starts_with("AT+CMGS=")) {
        std::string count = upper.substr(8);
        if (m_format != 0 || !isNumber(count) || std::stoi(count) < 7 || std::stoi(count) > 164)
            return {"\r\n+CMS ERROR: 304\r\n"};
        m_pduCount = std::stoi(count);
        return {"\r\n> ", true};
    }
    return {kError};
}

void ModemSimulator::arrive(const Incoming& m, const std::string& lineForm) {
    if (!m_storeAlways && m_route == Route::Line) {
        write(lineForm);
        return;
    }
    if (m_store.size() >= m_storeSize) {
        // The SIM is full: the network keeps the message until it expires.
        log("{\"event\":\"expired\",\"number\":" + jsonString(m.sender) + ",\"text\":" + jsonString(m.text) +
            "}");
        return;
    }
    int index = 1;
    while (m_store.contains(index))
        ++index;
    m_store[index] = {m, false};
    log("{\"event\":\"stored\",\"index\":" + std::to_string(index) + ",\"number\":" + jsonString(m.sender) +
        ",\"text\":" + jsonString(m.text) + "}");
    if (m_storeAlways || m_route == Route::Notice)
        write("\r\n+CMTI: \"SM\"," + std::to_string(index) + "\r\n");
}

std::string ModemSimulator::storedReport(int index, const Stored& s) const {
    const Incoming& m = s.message;
    // The +CMT report of the same message, retagged: +CMGR: <stat>,... and +CMGL: <index>,<stat>,...
    // (3GPP TS 27.005 3.4.2 and 3.4.3).
    const std::string tag = index > 0 ? "+CMGL: " + std::to_string(index) + "," : "+CMGR: ";
    std::string report;
    if (m_format == 0) {
        report = pduReport(deliverPdu(m.sender, m.text, m.stamp, m_options.centre, m.ucs2 ? 8 : 0, m.concat));
        report.replace(report.find("+CMT: "), 6, tag + (s.read ? "1," : "0,"));
    } else {
        report = textReport(m.sender, m.text, m.stamp, m_options.centre, m.ucs2, m.alpha, m.concat);
        report.replace(report.find("+CMT: "), 6, tag + (s.read ? "\"REC READ\"," : "\"REC UNREAD\","));
    }
    return report;
}

std::string ModemSimulator::readStored(const std::string& upper) {
    const std::string index = trim(upper.substr(8));
    if (!isNumber(index) || !m_store.contains(std::stoi(index)))
        return "\r\n+CMS ERROR: 321\r\n"; // invalid memory index
    Stored& s = m_store[std::stoi(index)];
    const std::string report = storedReport(0, s);
    s.read = true;
    log("{\"event\":\"read\",\"index\":" + index + "}");
    return report + kOk;
}

std::string ModemSimulator::listStored(const std::string& line) {
    // PDU format lists by number (4 all, 0 unread, 1 read), text format by name.
    std::string which = trim(line.size() > 8 && line[7] == '=' ? line.substr(8) : std::string());
    bool all = false, unread = false;
    if (m_format == 0) {
        all = which == "4";
        unread = which == "0";
        if (!all && !unread && which != "1")
            return "\r\n+CMS ERROR: 302\r\n";
    } else {
        const std::string u = upperCase(which);
        all = u == "\"ALL\"" || which.empty();
        unread = u == "\"REC UNREAD\"";
        if (!all && !unread && u != "\"REC READ\"")
            return "\r\n+CMS ERROR: 302\r\n";
    }
    std::string out;
    for (auto& [index, s] : m_store) {
        if (!all && s.read == unread)
            continue;
        out += storedReport(index, s);
        s.read = true;
    }
    log("{\"event\":\"listed\",\"count\":" + std::to_string(m_store.size()) + "}");
    return out + kOk;
}

std::string ModemSimulator::deleteStored(const std::string& upper) {
    std::string_view rest = std::string_view(upper).substr(8);
    const size_t comma = rest.find(',');
    const std::string index = trim(rest.substr(0, comma));
    const std::string flag = comma == std::string_view::npos ? "0" : trim(rest.substr(comma + 1));
    if (!isNumber(index) || !isNumber(flag))
        return "\r\n+CMS ERROR: 302\r\n";
    if (flag == "4")
        m_store.clear();
    else
        m_store.erase(std::stoi(index));
    log("{\"event\":\"deleted\",\"index\":" + index + "}");
    return kOk;
}

void ModemSimulator::reset(bool banners) {
    // Power lost or a watchdog: every setting back to its default; the SIM keeps its store.
    m_input.clear();
    m_pduEntry = false;
    m_options.echo = true;
    m_format = 0;
    m_route = Route::Store;
    m_copsFormat = 0;
    log("{\"event\":\"reset\"}");
    if (banners)
        write("\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n\r\nSMS Ready\r\n\r\nCall Ready\r\n");
}

void ModemSimulator::powerCycle() {
    m_later.clear();
    m_lastDue = 0;
    reset(false);
}

void ModemSimulator::handlePdu(std::string pdu) {
    const Override* ov = findOverride("PDU");
    std::string reply;
    try {
        SubmitMessage m = decodeSubmit(pdu, m_pduCount);
        if (ov && (ov->kind == Override::Error || ov->kind == Override::Cms)) {
            // The network refused it: nothing was sent.
            log("{\"event\":\"refused\",\"number\":" + jsonString(m.number) +
                ",\"text\":" + jsonString(m.text) + ",\"pdu\":" + jsonString(pdu) + "}");
            send({}, ov);
            return;
        }
        m_reference = m_reference % 255 + 1;
        log("{\"event\":\"sent\",\"ref\":" + std::to_string(m_reference) + ",\"number\":" +
            jsonString(m.number) + ",\"text\":" + jsonString(m.text) + ",\"dcs\":" + std::to_string(m.dcs) +
            (m.parts > 0 ? ",\"concat\":{\"ref\":" + std::to_string(m.reference) + ",\"parts\":" +
                               std::to_string(m.parts) + ",\"part\":" + std::to_string(m.part) + "}"
                         : std::string()) +
            ",\"count\":" + std::to_string(m_pduCount) + ",\"pdu\":" + jsonString(pdu) + "}");
        reply = "\r\n+CMGS: " + std::to_string(m_reference) + "\r\n" + kOk;
    } catch (const std::exception& e) {
        log("{\"event\":\"rejected\",\"reason\":" + jsonString(e.what()) +
            ",\"count\":" + std::to_string(m_pduCount) + ",\"pdu\":" + jsonString(pdu) + "}");
        reply = "\r\n+CMS ERROR: 304\r\n";
    }
    send(reply, ov);
}

std::string ModemSimulator::control(std::string_view line) {
    std::string_view rest = line;
    std::string command = nextWord(rest);
    std::string stamp = m_stamp.empty() ? nowStamp() : m_stamp;
    try {
        if (command.empty() || command.starts_with("#"))
            return "ok";
        if (command == "cmt" || command == "cmt-plain") {
            std::string sender = nextWord(rest);
            if (sender.empty())
                return "error: cmt needs a sender";
            const Incoming m{sender, unescape(rest), stamp, m_alpha, command == "cmt", {}};
            arrive(m, textReport(m.sender, m.text, stamp, m_options.centre, m.ucs2, m_alpha));
            return "ok";
        }
        if (command == "cmt-short") {
            std::string sender = nextWord(rest);
            if (sender.empty())
                return "error: cmt-short needs a sender";
            write(shortTextReport(sender, unescape(rest), stamp, m_alpha));
            return "ok";
        }
        if (command == "receipt") {
            std::string destination = nextWord(rest);
            std::string status = nextWord(rest);
            std::string dayTime = nextWord(rest);
            if (destination.empty())
                return "error: receipt needs a destination";
            if (status.empty())
                status = "已经送达";
            const Incoming m{std::string(sms::at::kReceiptSender),
                             receiptText(destination, status, dayTime),
                             stamp,
                             m_alpha,
                             true,
                             {}};
            arrive(m, textReport(m.sender, m.text, stamp, m_options.centre, true, m_alpha));
            return "ok";
        }
        if (command == "pdu" || command == "pdu7") {
            std::string sender = nextWord(rest);
            if (sender.empty())
                return "error: pdu needs a sender";
            const Incoming m{sender, unescape(rest), stamp, {}, command == "pdu", {}};
            arrive(m, pduReport(deliverPdu(sender, m.text, stamp, m_options.centre, m.ucs2 ? 8 : 0)));
            return "ok";
        }
        if (command == "part" || command == "long") {
            // part FORM SENDER REF COUNT NUMBER TEXT | long FORM SENDER TEXT
            std::string form = nextWord(rest);
            std::string sender = nextWord(rest);
            if (form != "cmt" && form != "pdu" && form != "pdu16" && form != "pdu7")
                return "error: " + command + " needs the form cmt, pdu, pdu16 or pdu7";
            if (sender.empty())
                return "error: " + command + " needs a sender";
            auto report = [&](const std::string& text, const Concat& c) {
                if (form == "cmt")
                    return textReport(sender, text, stamp, m_options.centre, true, m_alpha, c);
                return pduReport(
                    deliverPdu(sender, text, stamp, m_options.centre, form == "pdu7" ? 0 : 8, c));
            };
            Concat c;
            c.wide = form == "pdu16";
            if (command == "part") {
                std::string reference = nextWord(rest), count = nextWord(rest), number = nextWord(rest);
                if (!isNumber(reference) || !isNumber(count) || !isNumber(number))
                    return "error: part FORM SENDER REF COUNT NUMBER TEXT";
                c.reference = std::stoi(reference);
                c.count = std::stoi(count);
                c.number = std::stoi(number);
                arrive({sender, unescape(rest), stamp, m_alpha, form != "pdu7", c},
                       report(unescape(rest), c));
                return "ok";
            }
            const std::vector<std::string> parts = splitParts(unescape(rest), form != "pdu7");
            c.reference = m_longReference = m_longReference % 255 + 1;
            c.count = static_cast<int>(parts.size());
            for (size_t i = 0; i < parts.size(); ++i) {
                c.number = static_cast<int>(i + 1);
                arrive({sender, parts[i], stamp, m_alpha, form != "pdu7", c}, report(parts[i], c));
            }
            return "ok";
        }
        if (command == "raw") {
            write(unescape(rest));
            return "ok";
        }
        if (command == "stamp") {
            std::string value = nextWord(rest);
            m_stamp = value == "now" ? std::string() : value;
            return "ok";
        }
        if (command == "late") {
            std::string low = nextWord(rest);
            std::string high = nextWord(rest);
            if (low == "off") {
                m_lateMin = m_lateMax = 0;
                return "ok";
            }
            if (high.empty())
                high = low;
            if (!isNumber(low) || !isNumber(high) || std::stoi(low) > std::stoi(high))
                return "error: late MIN [MAX] | late off";
            m_lateMin = std::stoi(low);
            m_lateMax = std::stoi(high);
            return "ok";
        }
        if (command == "alpha") {
            std::string value = trim(unescape(rest));
            m_alpha = value == "none" ? std::string() : value;
            return "ok";
        }
        if (command == "sim") {
            std::string value = nextWord(rest);
            if (value == "ready")
                m_sim = "READY";
            else if (value == "pin")
                m_sim = "SIM PIN";
            else if (value == "puk")
                m_sim = "SIM PUK";
            else if (value == "absent")
                m_sim = "absent";
            else
                return "error: sim ready|pin|puk|absent";
            return "ok";
        }
        if (command == "creg") {
            std::string value = nextWord(rest);
            if (value.size() != 1 || value[0] < '0' || value[0] > '5')
                return "error: creg 0..5";
            m_creg = value[0] - '0';
            return "ok";
        }
        if (command == "csq") {
            const std::string rssi = nextWord(rest);
            const std::string ber = nextWord(rest);
            auto inRange = [](const std::string& v, int max) {
                return isNumber(v) && (std::stoi(v) <= max || std::stoi(v) == 99);
            };
            if (!inRange(rssi, 31) || !(ber.empty() || inRange(ber, 7)) || !trim(rest).empty())
                return "error: csq RSSI [BER] (RSSI 0..31, BER 0..7, 99 unknown)";
            m_rssi = std::stoi(rssi);
            m_ber = ber.empty() ? 99 : std::stoi(ber);
            return "ok";
        }
        if (command == "cops") {
            const std::string name = trim(rest);
            if (name.empty() || name.find('"') != std::string::npos)
                return "error: cops NAME (no quotes)";
            m_operator = name;
            return "ok";
        }
        if (command == "echo") {
            std::string value = nextWord(rest);
            if (value != "on" && value != "off")
                return "error: echo on|off";
            m_options.echo = value == "on";
            return "ok";
        }
        if (command == "reset") {
            std::string value = nextWord(rest);
            if (!value.empty() && value != "quiet")
                return "error: reset [quiet]";
            reset(value.empty());
            return "ok";
        }
        if (command == "route") {
            std::string value = nextWord(rest);
            if (value != "line" && value != "notice" && value != "store")
                return "error: route line|notice|store";
            m_route = value == "line" ? Route::Line : value == "notice" ? Route::Notice : Route::Store;
            return "ok";
        }
        if (command == "routes") {
            std::string value = nextWord(rest);
            if (value != "all" && value != "line")
                return "error: routes all|line";
            m_lineOnly = value == "line";
            return "ok";
        }
        if (command == "store") {
            std::string value = nextWord(rest);
            if (value == "always" || value == "cnmi") {
                m_storeAlways = value == "always";
                return "ok";
            }
            if (value == "size") {
                std::string n = nextWord(rest);
                if (!isNumber(n))
                    return "error: store size N";
                m_storeSize = static_cast<size_t>(std::stoi(n));
                return "ok";
            }
            return "error: store always|cnmi|size N";
        }
        if (command == "esc") {
            std::string value = nextWord(rest);
            if (value != "keep" && value != "drop" && value != "error")
                return "error: esc keep|error|drop";
            m_keepEscape = value != "drop";
            m_escapeError = value == "error";
            return "ok";
        }
        if (command == "clear") {
            std::string key = upperCase(nextWord(rest));
            if (key.empty())
                m_overrides.clear();
            else
                m_overrides.erase(key);
            return "ok";
        }
        if (command == "set") {
            std::string key = upperCase(nextWord(rest));
            std::string action = nextWord(rest);
            Override ov;
            if (action == "ok")
                ov.kind = Override::Ok;
            else if (action == "error")
                ov.kind = Override::Error;
            else if (action == "silent")
                ov.kind = Override::Silent;
            else if (action == "delay" || action == "partial") {
                ov.kind = action == "delay" ? Override::Delay : Override::Partial;
                std::string value = nextWord(rest);
                if (!value.empty() && !isNumber(value))
                    return "error: " + action + " takes a number";
                ov.value = value.empty() ? (action == "delay" ? 1000 : -1) : std::stoi(value);
            } else if (action == "cms") {
                ov.kind = Override::Cms;
                std::string value = nextWord(rest);
                if (!isNumber(value))
                    return "error: cms takes the error number";
                ov.value = std::stoi(value);
            } else if (action == "noprompt") {
                ov.kind = Override::NoPrompt;
            } else if (action == "report") {
                ov.kind = Override::Report;
            } else if (action == "reply") {
                ov.kind = Override::Reply;
                ov.text = unescape(rest);
                rest = {};
            } else if (action == "inject") {
                ov.kind = Override::Inject;
                ov.text = std::string(rest); // a control line, unescaped when it runs
                rest = {};
                if (ov.text.empty())
                    return "error: inject needs a control line";
            } else {
                return "error: set KEY ok|error|silent|delay MS|partial [N]|cms N|noprompt|report|reply TEXT|"
                       "inject LINE [after MS] [every N]";
            }
            if (key.empty())
                return "error: set needs a command";
            for (std::string word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
                std::string value = nextWord(rest);
                if (word == "every") {
                    if (!isNumber(value) || std::stoi(value) < 1)
                        return "error: every takes a number from 1";
                    ov.every = std::stoi(value);
                } else if (word == "after" && ov.kind != Override::Delay) {
                    if (!isNumber(value))
                        return "error: after takes milliseconds";
                    ov.afterMs = std::stoi(value);
                } else {
                    return "error: unexpected '" + word + "'";
                }
            }
            m_overrides[key] = ov;
            return "ok";
        }
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
    return "error: unknown command '" + command + "'";
}

} // namespace mis::modemsim
