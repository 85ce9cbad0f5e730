#include "sms/ModemLink.h"

#include "shared/Gbk.h"
#include "sms/modem/AsciiCase.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/AtError.h"
#include "sms/modem/SubmitPdu.h"

#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace mis::sms {
namespace {

std::string G(const char* utf8) {
    return utf8ToGbk(utf8);
}

// Waits of the dialogue, in milliseconds. A modem answers a command within a second or two;
// the network's answer to a message may take longer.
constexpr qint64 kAnswerLimitMs = 3000;
constexpr qint64 kEscapeLimitMs = 1000; // ESC is answered only when the modem was taking a PDU
constexpr qint64 kPromptLimitMs = 4000;
// "+CMGS:" and the final result after the PDU: 3GPP TS 27.005 3.5.1 leaves the time to the
// network, and modems allow it up to 120 s before they give their own verdict; a little more, so
// that the modem's verdict is what decides.
constexpr qint64 kResultLimitMs = ModemLink::kResultLimitMs;
// After a send was given up, its answer may still come; no other message is sent meanwhile, so
// that the answer can be taken for no other send.
constexpr qint64 kLateAnswerGraceMs = ModemLink::kResultLimitMs;
// Prescribed pauses (scaled by the timings' modemScale).
constexpr qint64 kCommandPauseMs = 100;
constexpr qint64 kAfterCmgsMs = 1100;
constexpr int kSwitchAttempts = 3;
// "AT+CMGF?" tries before the modem counts as silent. Some modems keep an ESC that came outside
// PDU entry in their command line and miss the command after it: the second try is answered.
constexpr int kResyncAttempts = 2;
constexpr char kEscape = '\x1B';
// Quiet time after which the reader lets a report go with what it has.
constexpr qint64 kQuietMs = 1000;
// A modem that refused AT+CNMI keeps new messages in its store: it is read this often.
constexpr qint64 kStorePollMs = 30000;
// Listing a full store takes a while at 9600 baud.
constexpr qint64 kListLimitMs = 20000;

// The status of a message listed or read is one the modem received (3GPP TS 27.005 3.1: 0 and 1
// in PDU format, "REC UNREAD" and "REC READ" in text format), not one stored for sending.
bool receivedStatus(std::string_view field) {
    return field == "0" || field == "1" || startsNoCase(field, "\"REC ");
}

// The fields of a header after its tag, split at commas (none inside quotes in the first two).
std::vector<std::string_view> headerFields(std::string_view header, size_t count) {
    std::vector<std::string_view> out;
    size_t at = header.find(':');
    if (at == std::string_view::npos)
        return out;
    header.remove_prefix(at + 1);
    while (out.size() < count) {
        while (!header.empty() && header.front() == ' ')
            header.remove_prefix(1);
        const size_t comma = header.find(',');
        out.push_back(header.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    return out;
}

// A line or field as it is compared: without control bytes and blanks around it.
std::string trimmedLine(std::string_view line) {
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20)
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || static_cast<unsigned char>(line.back()) < 0x20))
        line.remove_suffix(1);
    return std::string(line);
}

} // namespace

ModemLink::ModemLink(ServiceLog& log, Clock& clock, const ServiceTimings& timings, int maxParts,
                     std::unique_ptr<platform::SerialPort> port)
    : m_log(log), m_clock(clock), m_timings(timings), m_maxParts(maxParts), SMSPort(std::move(port)) {
    m_timer = m_clock.createTimer([this] { onTimer(); });
    SMSPort->setReadyRead([this] { onBytes(); });
    SMSPort->setLost([this] { onPortLost(); });
}

ModemLink::~ModemLink() = default;

qint64 ModemLink::scaled(qint64 ms) const {
    return std::llround(static_cast<double>(ms) * m_timings.modemScale);
}

// ---- Opening ---------------------------------------------------------------------------------

void ModemLink::OpenModemPort(const TCommPort& commPort) {
    m_commPort = commPort;
    if (SMSPort->isOpen())
        SMSPort->close();
    m_timer->stop();
    m_state = State::Closed;
    const std::string& port = m_commPort.port;
    if (port.size() <= 3) {
        m_log.severe(port + G("：未打开端口"));
        return;
    }
    m_device = platform::SerialPort::devicePath(gbkToUtf8(port));
    if (!SMSPort->open(m_device)) {
        m_log.severe(port + G("：打开失败"));
        return;
    }
    m_reader.reset();
    m_uncertain = false;
    m_lastAnswerMs = m_clock.nowMs();
    m_log.normal(port + G("：打开成功"));
    startDialogue(State::Initialising, initSteps([this](bool answered) {
                      if (answered)
                          m_log.normal(m_commPort.port + G("：初始化成功"));
                      else
                          m_log.severe(m_commPort.port + G("：初始化失败"));
                  }),
                  [this](Abort why) {
                      if (why == Abort::Silent) {
                          // As at any start-up: the modem is taken as it is; the idle watchdog
                          // finds out whether it comes to life.
                          m_log.severe(m_commPort.port + G("：初始化失败"));
                          m_state = State::Ready;
                          setIdleTimer();
                      } else {
                          m_log.severe(m_commPort.port + G("：打开失败"));
                          linkLost(m_commPort.port + G("：端口已断开"));
                      }
                  });
}

std::deque<ModemLink::Step> ModemLink::initSteps(std::function<void(bool)> done) {
    auto answered = std::make_shared<bool>(false);
    auto note = [answered](const std::optional<AtAnswer>& a) {
        if (a && a->ok())
            *answered = true;
    };
    m_echoAsked = m_echoOff = false;
    std::deque<Step> steps;
    // An earlier run may have left the modem taking a PDU, where every command would be part of
    // the message (3GPP TS 27.005 3.5.1).
    Step esc = escape();
    esc.onAnswer = note;
    steps.push_back(esc);
    for (std::string_view c : at::kInitCommands) {
        steps.push_back(c.starts_with("AT+CNMI") ? routingCommand(at::kStoreRouting, note)
                                                 : startUpCommand(std::string(c), note));
        steps.push_back(pause(kCommandPauseMs));
    }
    if (!m_commPort.center.empty())
        steps.push_back(startUpCommand(at::centreCommand(m_commPort.center), note));
    steps.push_back(call([this, answered, done = std::move(done)] {
        m_reinit = false;
        done(*answered);
        if (m_state == State::Lost || m_state == State::Closed)
            return;
        // What waits in the store (stored while the service was away or the modem was reset)
        // is read now.
        m_listStore = true;
        if (!*answered) {
            // Taken as it is; the idle watchdog finds out whether it comes to life.
            becomeReady();
            return;
        }
        // Whether it can send: a SIM that wants its PIN or a modem off the network answers the
        // start-up commands all the same.
        std::deque<Step> check;
        appendReadinessCheck(check,
                             [this](std::optional<std::string> reason) { settleReadiness(reason, false); });
        m_steps.insert(m_steps.begin(), check.begin(), check.end());
    }));
    return steps;
}

void ModemLink::appendReadinessCheck(std::deque<Step>& steps,
                                     std::function<void(std::optional<std::string>)> done) {
    auto reason = std::make_shared<std::optional<std::string>>();
    // 3GPP TS 27.007 8.3: anything but READY means the SIM waits for a password (or is missing).
    steps.push_back(command("AT+CPIN?", kAnswerLimitMs, [reason](const std::optional<AtAnswer>& a) {
        if (!a)
            return;
        if (!a->ok()) {
            const AtError e = AtError::of(*a);
            if (e.scope == AtError::Scope::Modem)
                *reason = e.text;
            return; // a plain ERROR: the modem does not say
        }
        const std::string line = a->infoLine("+CPIN:");
        std::string value = line.empty() ? std::string() : trimmedLine(std::string_view(line).substr(6));
        if (!line.empty() && !equalsNoCase(value, "READY"))
            *reason = G("SIM卡未就绪：") + line + G("（需要输入密码）");
    }));
    // 27.007 7.2: <stat> 1 registered (home), 5 registered (roaming).
    steps.push_back(command("AT+CREG?", kAnswerLimitMs, [this, reason](const std::optional<AtAnswer>& a) {
        if (reason->has_value() || !a || !a->ok())
            return;
        const std::string line = a->infoLine("+CREG:");
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            return;
        const std::string stat = trimmedLine(std::string_view(line).substr(comma + 1, 2));
        const std::string digit = stat.substr(0, stat.find(','));
        // The operator sees why a modem waits.
        if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9')
            m_signal.registration = digit[0] - '0';
        if (digit == "1" || digit == "5")
            return;
        static const std::map<std::string, const char*> meaning = {{"0", "未注册，未在搜索网络"},
                                                                   {"2", "未注册，正在搜索网络"},
                                                                   {"3", "网络拒绝注册"},
                                                                   {"4", "注册状态未知"}};
        const auto it = meaning.find(digit);
        *reason =
            G("未注册到网络：") + line + G("（") + G(it == meaning.end() ? "未注册" : it->second) + G("）");
    }));
    steps.push_back(call([reason, done = std::move(done)] { done(*reason); }));
}

void ModemLink::settleReadiness(std::optional<std::string> reason, bool bySend) {
    if (reason) {
        // One warning while the reason lasts; another only when it changes.
        if (!m_notReady || *m_notReady != *reason)
            m_log.severe(m_commPort.port + G("：短信猫暂不能发送短信，短信保留待发：") + *reason);
        m_notReady = reason;
        m_notReadyBySend = bySend;
        m_holdSends = true;
    } else {
        // A refusal of the network is over only once a message gets through.
        if (!m_notReadyBySend)
            canSendAgain();
        m_holdSends = false;
    }
    becomeReady();
}

void ModemLink::canSendAgain() {
    if (!m_notReady)
        return;
    m_notReady.reset();
    m_log.normal(m_commPort.port + G("：短信猫已可发送短信"));
}

void ModemLink::checkReadiness() {
    // The start-up settings again (a SIM that was not ready refused them), then the check.
    std::deque<Step> steps;
    for (std::string_view c : at::kInitCommands) {
        // A SIM that was not ready refused the routing too: it is asked for again.
        steps.push_back(c.starts_with("AT+CNMI") ? routingCommand(at::kStoreRouting, {})
                                                 : command(std::string(c), kAnswerLimitMs));
        steps.push_back(pause(kCommandPauseMs));
    }
    if (!m_commPort.center.empty())
        steps.push_back(command(at::centreCommand(m_commPort.center), kAnswerLimitMs));
    appendReadinessCheck(steps, [this](std::optional<std::string> reason) {
        // Nothing the check can see after a refusal of the network: the next message tries
        // again, and only its success ends the warning.
        settleReadiness(reason, reason ? false : m_notReadyBySend);
    });
    startDialogue(State::Busy, std::move(steps), [this](Abort why) { lostInDialogue(why); });
}

ModemLink::Step ModemLink::routingCommand(std::string_view routing,
                                          std::function<void(const std::optional<AtAnswer>&)> note) {
    return startUpCommand(std::string(routing), [this, routing, note](const std::optional<AtAnswer>& a) {
        if (note)
            note(a);
        if (!a)
            return;
        if (a->ok()) {
            m_routing = routing;
            m_pollStore = false;
            return;
        }
        if (routing == at::kStoreRouting) {
            // No store routing: messages come on the line, as from modems that know no other.
            m_steps.push_front(routingCommand(at::kLineRouting, note));
            return;
        }
        // Refused too: new messages stay in the modem's store and no report says so.
        if (!m_pollStore)
            m_log.severe(m_commPort.port + G("：短信猫拒绝") + std::string(routing) + G("（") + a->finalLine +
                         G("），新短信不会自动送达；改为每") + std::to_string(kStorePollMs / 1000) +
                         G("秒读取一次短信猫存储的短信"));
        m_pollStore = true;
    });
}

ModemLink::Step ModemLink::startUpCommand(std::string text,
                                          std::function<void(const std::optional<AtAnswer>&)> then) {
    // A modem that kept the ESC in its command line takes the next line for garbage and may
    // answer it ERROR: a refused start-up command is given once more, so that none is skipped
    // (a missing answer is given again by onTimer).
    auto refused = std::make_shared<bool>(false);
    const std::string again = text;
    return command(std::move(text), kAnswerLimitMs,
                   [this, again, then, refused](const std::optional<AtAnswer>& a) {
                       if (a && !a->ok() && !*refused) {
                           *refused = true;
                           Step retry = command(again, kAnswerLimitMs, then);
                           retry.retried = true;
                           m_steps.push_front(std::move(retry));
                           return;
                       }
                       if (then)
                           then(a);
                   });
}

// ---- Sending ---------------------------------------------------------------------------------

bool ModemLink::ready() const {
    return m_state == State::Ready && !(m_owed && m_clock.nowMs() < m_owed->untilMs);
}

bool ModemLink::owed() {
    if (m_owed && m_clock.nowMs() >= m_owed->untilMs)
        m_owed.reset(); // its answer did not come: the modem dropped it
    return m_owed.has_value();
}

void ModemLink::lateAnswer(const std::string& line) {
    // The answer of a send given up: "+CMGS: <mr>" then OK, or an error.
    if (startsNoCase(line, at::kCmgs)) {
        m_owed->sawCmgs = true;
        return;
    }
    AtAnswer a;
    if (startsNoCase(line, "+CMS ERROR"))
        a.final = AtAnswer::Final::CmsError;
    else if (startsNoCase(line, "+CME ERROR"))
        a.final = AtAnswer::Final::CmeError;
    else if (equalsNoCase(line, "ERROR"))
        a.final = AtAnswer::Final::Error;
    else if (!(equalsNoCase(line, "OK") && m_owed->sawCmgs))
        return;
    a.finalLine = line;
    const std::string text = m_owed->text;
    const bool sent = a.ok();
    m_owed.reset();
    if (sent)
        m_log.severe(m_commPort.port + G("：短信[") + text + G("]在放弃等待后才有结果：已发出"));
    else
        m_log.normal(m_commPort.port + G("：短信[") + text + G("]在放弃等待后才有结果：未发出：") +
                     AtError::of(a).text);
}

void ModemLink::setStopping(bool stopping) {
    m_stopping = stopping;
    // Nothing of the message in hand has reached the modem: it stays due, and the stop does not
    // wait for the format switch (and its tries) that would come before it.
    if (stopping && m_send && !m_send->lineWritten)
        decideSend(Outcome::NotSent);
}

void ModemLink::SendByModem(const std::string& destination, const std::string& text, HandOver handOver,
                            OutcomeHandler done) {
    owed();
    if (!ready() || m_stopping) {
        done(Outcome::NotSent);
        return;
    }
    if (BuildSubmitPdu(destination, m_commPort.center, {}).empty()) {
        // No PDU can carry it: nothing goes to the modem.
        m_log.severe(m_commPort.port + G("：发送短信[") + text + G("]失败：号码[") + destination +
                     G("]无法编码"));
        done(Outcome::Failed);
        return;
    }
    m_send = Send{destination, text, {}, std::move(handOver), std::move(done)};
    m_sendTrouble.reset();
    m_formatRefusal.reset();
    std::deque<Step> steps;
    appendFormatSwitch(steps, "0", [this](bool switched) {
        if (!switched) {
            // Nothing was handed over, and the message is not at fault: it stays due, and the
            // link finds out what the modem lacks.
            m_sendTrouble =
                m_formatRefusal ? AtError::of(*m_formatRefusal).text : G("短信猫不接受短信格式命令AT+CMGF=0");
            decideSend(Outcome::NotSent);
            return;
        }
        if (!m_notReady)
            m_log.normal(m_commPort.port + G("：初始化成功"));
        if (m_send->decided)
            return; // a stop came first: it begins no part
        std::deque<Step> next;
        next.push_back(pause(kCommandPauseMs));
        next.push_back(call([this] {
            if (m_send->decided)
                return;
            // Over 70 characters the message leaves as the parts of a concatenated message,
            // each with its own AT+CMGS dialogue; it counts as sent when the modem took all.
            size_t sentUnits = 0;
            m_concatReference = m_concatReference % 255 + 1;
            m_send->pdus = BuildSubmitPdus(m_send->destination, m_commPort.center, m_send->text,
                                           m_concatReference, m_maxParts, &sentUnits);
            const std::string& port = m_commPort.port;
            if (!m_notReady) // while the network refuses, each try is not news
                m_log.normal(port + G("：正在发送：") + m_send->text);
            const size_t units = gbkToUtf16(m_send->text).size();
            if (sentUnits < units)
                m_log.normal(port + G("：短信共") + std::to_string(units) + G("字，超过") +
                             std::to_string(m_maxParts) + G("段，只发送前") + std::to_string(sentUnits) +
                             G("字：") + m_send->text);
            std::deque<Step> part;
            appendPart(part, 0);
            m_steps.insert(m_steps.begin(), part.begin(), part.end());
        }));
        m_steps.insert(m_steps.begin(), next.begin(), next.end());
    });
    // Back to text format in every case: a modem left in PDU format delivers receipts and
    // messages in a form it was not set up for. The idle watchdog tries again when this fails.
    appendFormatSwitch(steps, "1", [this](bool switched) {
        m_textPending = !switched;
        if (switched && !m_notReady)
            m_log.normal(m_commPort.port + G("：初始化成功"));
    });
    steps.push_back(call([this] {
        m_send.reset();
        if (!m_sendTrouble) {
            becomeReady();
            return;
        }
        // The modem, its SIM or the network refused: what the check sees is the reason, else the
        // refusal itself.
        const std::string trouble = *m_sendTrouble;
        m_sendTrouble.reset();
        std::deque<Step> check;
        appendReadinessCheck(check, [this, trouble](std::optional<std::string> reason) {
            settleReadiness(reason ? reason : trouble, !reason);
        });
        m_steps.insert(m_steps.begin(), check.begin(), check.end());
    }));
    startDialogue(State::Busy, std::move(steps), [this](Abort why) {
        // A message not handed over yet stays due; one that was may have gone. The outcome
        // first, then the warnings.
        const bool mayHaveGone = m_send && m_send->handedOver && !m_send->decided;
        const std::string message = m_send ? m_send->text : std::string();
        decideSend(m_send && m_send->handedOver ? Outcome::Unknown : Outcome::NotSent);
        m_send.reset();
        if (mayHaveGone)
            m_log.severe(m_commPort.port + G("：发送短信[") + message + G("]失败"));
        if (why == Abort::Silent)
            m_sendTrouble.reset();
        lostInDialogue(why);
    });
}

void ModemLink::appendPart(std::deque<Step>& steps, size_t index) {
    const std::string pdu = m_send->pdus[index];
    Step line;
    line.kind = Step::Kind::CmgsLine;
    line.text = CmgsCommand(pdu);
    steps.push_back(line);
    steps.push_back(pause(kAfterCmgsMs));
    Step prompt;
    prompt.kind = Step::Kind::AwaitPrompt;
    prompt.ms = kPromptLimitMs;
    prompt.onAnswer = [this, pdu, index](const std::optional<AtAnswer>& refusal) {
        std::deque<Step> next;
        // The warning names the modem's error, so that a wrong number can be told from a dead
        // SIM or an outage. Outcomes go to their owner before any warning: a warning may wait on
        // the database, and the outcome must be noted first.
        auto failPart = [this, index](const std::optional<AtAnswer>& a) {
            if (a && !a->ok() && index == 0 && AtError::of(*a).scope == AtError::Scope::Modem) {
                // Not the message's fault, and nothing of it went: it stays due.
                m_sendTrouble = AtError::of(*a).text;
                decideSend(Outcome::NotSent);
                return;
            }
            std::string warning = m_commPort.port + G("：发送短信[") + m_send->text + G("]失败");
            if (a && !a->ok())
                warning += G("：") + AtError::of(*a).text;
            decideSend(Outcome::Failed);
            m_log.severe(warning);
        };
        if (!m_prompted) {
            failPart(refusal);
            // A prompt that went missing may still have opened PDU entry; a refusal did not.
            if (!refusal)
                next.push_back(escape());
        } else {
            next.push_back(pause(kCommandPauseMs));
            Step body;
            body.kind = Step::Kind::Pdu;
            body.text = pdu + at::kCtrlZ + std::string(at::kEndOfCommand);
            body.ms = kResultLimitMs;
            body.handOver = index == 0;
            body.onAnswer = [this, index, failPart](const std::optional<AtAnswer>& a) {
                // "+CMGS: <mr>" and "OK" is success; "+CMS ERROR" or "ERROR" failure.
                if (a && a->ok() && !a->infoLine(at::kCmgs).empty()) {
                    if (index + 1 < m_send->pdus.size() && m_stopping) {
                        // A stop waits for the part in hand only.
                        decideSend(Outcome::Unknown);
                        m_log.severe(m_commPort.port + G("：服务停止，短信[") + m_send->text +
                                     G("]只发出了前") + std::to_string(index + 1) + G("段，共") +
                                     std::to_string(m_send->pdus.size()) + G("段"));
                        return;
                    }
                    if (index + 1 < m_send->pdus.size()) {
                        std::deque<Step> more;
                        appendPart(more, index + 1);
                        m_steps.insert(m_steps.begin(), more.begin(), more.end());
                        return;
                    }
                    decideSend(Outcome::Sent);
                    m_log.normal(m_commPort.port + G("：发送短信[") + m_send->text + G("]成功"));
                    canSendAgain();
                    return;
                }
                if (!a) {
                    // Given up: the network may still take it, and its answer may still come.
                    // Until it comes (or the grace ends) no other message is sent.
                    m_owed = Owed{m_send->text, m_clock.nowMs() + kLateAnswerGraceMs};
                    decideSend(Outcome::Unknown);
                    m_log.severe(m_commPort.port + G("：发送短信[") + m_send->text + G("]失败"));
                    // The modem may still be taking the PDU.
                    m_steps.push_front(escape());
                    return;
                }
                failPart(a);
            };
            next.push_back(body);
        }
        m_steps.insert(m_steps.begin(), next.begin(), next.end());
    };
    steps.push_back(prompt);
}

void ModemLink::appendFormatSwitch(std::deque<Step>& steps, const std::string& format,
                                   std::function<void(bool)> done, int attempt) {
    auto switched = std::make_shared<bool>(false);
    for (const std::string& c : at::formatCommands(format, m_routing)) {
        const bool isFormat = c.starts_with("AT+CMGF");
        steps.push_back(
            command(c, kAnswerLimitMs, [this, switched, isFormat](const std::optional<AtAnswer>& a) {
                if (!isFormat)
                    return;
                *switched = a && a->ok();
                if (a && !a->ok())
                    m_formatRefusal = a;
            }));
        steps.push_back(pause(kCommandPauseMs));
    }
    if (!m_commPort.center.empty())
        steps.push_back(command(at::centreCommand(m_commPort.center), kAnswerLimitMs));
    steps.push_back(call([this, switched, format, done = std::move(done), attempt]() mutable {
        if (*switched || attempt + 1 >= kSwitchAttempts) {
            done(*switched);
            return;
        }
        // The modem answers but refuses: try the whole switch again.
        std::deque<Step> again;
        appendFormatSwitch(again, format, std::move(done), attempt + 1);
        m_steps.insert(m_steps.begin(), again.begin(), again.end());
    }));
}

bool ModemLink::handOverNow() {
    // A stop that came while the prompt was awaited: the message is not begun.
    if (!m_send || m_stopping)
        return false;
    if (m_send->handOver && !m_send->handOver())
        return false;
    m_send->handedOver = true;
    return true;
}

void ModemLink::decideSend(Outcome outcome) {
    if (!m_send || m_send->decided)
        return;
    m_send->decided = true;
    if (m_send->done)
        m_send->done(outcome);
}

// ---- Dialogue machinery ----------------------------------------------------------------------

ModemLink::Step ModemLink::command(std::string text, qint64 limitMs,
                                   std::function<void(const std::optional<AtAnswer>&)> then) {
    Step s;
    s.kind = Step::Kind::Command;
    s.text = std::move(text);
    s.ms = limitMs;
    s.onAnswer = std::move(then);
    return s;
}

ModemLink::Step ModemLink::pause(qint64 ms) const {
    Step s;
    s.kind = Step::Kind::Pause;
    s.ms = scaled(ms);
    return s;
}

ModemLink::Step ModemLink::escape() {
    Step s;
    s.kind = Step::Kind::Escape;
    s.ms = kEscapeLimitMs;
    return s;
}

ModemLink::Step ModemLink::call(std::function<void()> fn) {
    Step s;
    s.kind = Step::Kind::Call;
    s.call = std::move(fn);
    return s;
}

void ModemLink::startDialogue(State state, std::deque<Step> steps, std::function<void(Abort)> onAbort) {
    m_state = state;
    m_steps = std::move(steps);
    m_waiting.reset();
    m_onAbort = std::move(onAbort);
    ++m_generation;
    m_timer->stop();
    runSteps();
}

void ModemLink::abortDialogue(Abort why) {
    auto onAbort = std::move(m_onAbort);
    m_onAbort = {};
    m_steps.clear();
    m_waiting.reset();
    m_reader.abandonCommand();
    m_uncertain = true;
    ++m_generation;
    m_timer->stop();
    if (onAbort)
        onAbort(why);
}

void ModemLink::runSteps() {
    const quint64 generation = m_generation;
    while (generation == m_generation && !m_waiting && !m_steps.empty()) {
        Step s = std::move(m_steps.front());
        m_steps.pop_front();
        switch (s.kind) {
        case Step::Kind::Command:
            if (m_uncertain && !s.resync) {
                // Where the modem's answers stand is not known: find out first, so that a late
                // answer is never taken for this command's.
                m_steps.push_front(std::move(s));
                m_steps.push_front(resyncStep(0));
                continue;
            }
            m_reader.beginCommand(s.text);
            if (!write(s.text + std::string(at::kEndOfCommand)))
                return;
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::Escape:
            m_reader.beginCommand("");
            if (!write(std::string(1, kEscape)))
                return;
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::Pause:
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::CmgsLine:
            if (m_uncertain) {
                m_steps.push_front(std::move(s));
                m_steps.push_front(resyncStep(0));
                continue;
            }
            m_prompted = false;
            m_cmgsAnswer.reset();
            // The count and the LF end the line (no CR): the reader expects its echo without it.
            m_reader.beginCommand(s.text.substr(0, s.text.find_last_not_of("\r\n") + 1));
            if (m_send)
                m_send->lineWritten = true;
            if (!write(s.text))
                return;
            break;
        case Step::Kind::AwaitPrompt:
            if (m_prompted || m_cmgsAnswer) {
                if (s.onAnswer)
                    s.onAnswer(m_cmgsAnswer);
                break;
            }
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::Pdu:
            if (s.handOver && !handOverNow()) {
                // Not handed over: the prompt is cancelled and nothing of the message left.
                m_steps.push_front(escape());
                decideSend(Outcome::NotSent);
                continue;
            }
            m_reader.beginCommand("");
            if (!write(s.text))
                return;
            m_timer->start(s.ms);
            m_waiting = std::move(s);
            break;
        case Step::Kind::Call:
            s.call();
            break;
        }
    }
}

ModemLink::Step ModemLink::resyncStep(int attempt) {
    Step s = command("AT+CMGF?", kAnswerLimitMs, [this, attempt](const std::optional<AtAnswer>& a) {
        if (a && !a->infoLine("+CMGF:").empty()) {
            m_uncertain = false;
            m_format = a->infoLine("+CMGF:").find('0') != std::string::npos ? 0 : 1;
            return;
        }
        if (attempt + 1 < kResyncAttempts) {
            m_steps.push_front(resyncStep(attempt + 1));
            return;
        }
        abortDialogue(Abort::Silent);
    });
    s.resync = true;
    return s;
}

// ---- Events ----------------------------------------------------------------------------------

void ModemLink::onBytes() {
    if (!SMSPort->isOpen())
        return;
    const std::string bytes = SMSPort->readAll();
    m_lastBytesMs = m_clock.nowMs();
    if (m_state == State::Lost)
        return; // what a lost device still delivers answers nothing
    // Every report these bytes complete goes to its handler (the spool) before the answers in
    // them are handled: an answer may end a send, whose outcome handler and warnings may wait on
    // the database, and a message that came with the answer must be safe first.
    std::vector<ModemEvent> events = m_reader.feed(bytes);
    for (const ModemEvent& e : events)
        if (e.kind == ModemEvent::Kind::Report)
            handle(e);
    for (const ModemEvent& e : events)
        if (e.kind != ModemEvent::Kind::Report)
            handle(e);
    if (m_state == State::Ready && m_reader.waitsForQuiet())
        setIdleTimer(); // the report ends when the modem falls quiet
}

void ModemLink::handle(const ModemEvent& e) {
    switch (e.kind) {
    case ModemEvent::Kind::Report:
        if (m_waiting && m_waiting->storeRead &&
            (startsNoCase(e.item.mesg, "+CMGR:") || startsNoCase(e.item.mesg, "+CMGL:"))) {
            storedReport(e.item);
            return;
        }
        if (m_onReport)
            m_onReport(e.item);
        return;
    case ModemEvent::Kind::Notice:
        if (e.banner)
            modemRestarted(e.line);
        else
            noticed(e.line);
        return;
    case ModemEvent::Kind::Stray:
        if (owed()) {
            lateAnswer(trimmedLine(e.line));
            return;
        }
        // A report header that cannot be framed is dropped so that later reports get through;
        // say what was lost. Other stray lines (late answers, noise) mean nothing.
        for (std::string_view header : {"+CMT:", "+CMGR:", "+CMGL:", "+CDS:", "+CBM:"})
            if (startsNoCase(e.line, header)) {
                m_log.severe(G("短信报告头无法识别，已丢弃：") + e.line);
                break;
            }
        return;
    case ModemEvent::Kind::Prompt:
        m_lastAnswerMs = m_clock.nowMs();
        m_prompted = true;
        if (m_waiting && m_waiting->kind == Step::Kind::AwaitPrompt) {
            m_timer->stop();
            Step s = std::move(*m_waiting);
            m_waiting.reset();
            if (s.onAnswer)
                s.onAnswer(std::nullopt);
            runSteps();
        }
        return;
    case ModemEvent::Kind::Answer:
        break;
    }
    m_lastAnswerMs = m_clock.nowMs();
    if (owed() && !e.answer.infoLine(at::kCmgs).empty() &&
        !(m_waiting && m_waiting->kind == Step::Kind::Pdu)) {
        // The late answer of a send given up, taken for the answer of another command (which
        // then looks unanswered, and its own answer comes as a stray line).
        lateAnswer(e.answer.infoLine(at::kCmgs));
        lateAnswer(e.answer.finalLine);
    }
    if (!m_waiting)
        return;
    if (m_waiting->kind == Step::Kind::Command) {
        const std::string& c = m_waiting->text;
        if (e.answer.ok() && c.starts_with("AT+CMGF=") && c.size() > 8)
            m_format = c[8] == '0' ? 0 : 1;
        // A modem that echoes again after it had stopped has been reset (V.250 6.2.4: E1 is the
        // default), though it may not have said so.
        if (e.answer.echoed && m_echoOff) {
            m_echoOff = false;
            m_echoAsked = false;
            m_timer->stop();
            Step s = std::move(*m_waiting);
            m_waiting.reset();
            if (s.onAnswer)
                s.onAnswer(e.answer);
            modemRestarted(G("命令回显"));
            runSteps();
            return;
        } else if (e.answer.ok() && c.starts_with("ATE0")) {
            m_echoAsked = true;
        } else if (m_echoAsked && !e.answer.echoed) {
            m_echoOff = true;
        }
    }
    switch (m_waiting->kind) {
    case Step::Kind::Command:
    case Step::Kind::Escape:
    case Step::Kind::Pdu:
    case Step::Kind::AwaitPrompt: {
        m_timer->stop();
        Step s = std::move(*m_waiting);
        m_waiting.reset();
        if (s.kind == Step::Kind::AwaitPrompt)
            m_cmgsAnswer = e.answer;
        if (s.onAnswer)
            s.onAnswer(e.answer);
        runSteps();
        return;
    }
    case Step::Kind::Pause:
        // The refusal of an AT+CMGS line, before its prompt wait began.
        if (!m_prompted)
            m_cmgsAnswer = e.answer;
        return;
    default:
        return;
    }
}

void ModemLink::onTimer() {
    if (m_clock.nowMs() - m_lastBytesMs >= kQuietMs) {
        // A report still short of the length its header announced will not get more.
        for (const ModemEvent& e : m_reader.settle())
            handle(e);
    }
    if (m_waiting) {
        Step s = std::move(*m_waiting);
        m_waiting.reset();
        if (s.kind != Step::Kind::Pause) {
            // Whatever still comes for it is no answer to the next command.
            m_reader.abandonCommand();
            if (s.kind != Step::Kind::Escape)
                m_uncertain = true;
            if (s.kind == Step::Kind::Command && !s.resync && !s.retried) {
                // A missed answer: once the modem's answers are found again, the command is
                // given once more, so that every command of a dialogue reaches the modem.
                s.retried = true;
                m_steps.push_front(std::move(s));
                runSteps();
                return;
            }
            if (s.onAnswer)
                s.onAnswer(std::nullopt);
        }
        runSteps();
        return;
    }
    switch (m_state) {
    case State::Ready:
        checkIdleModem();
        return;
    case State::Lost:
        tryReconnect();
        return;
    case State::NotReady:
        checkReadiness();
        return;
    default:
        return;
    }
}

void ModemLink::onPortLost() {
    if (!SMSPort->isOpen() || m_state == State::Lost)
        return;
    portGone();
}

void ModemLink::portGone() {
    if (m_state == State::Initialising || m_state == State::Busy || m_state == State::Recovering)
        abortDialogue(Abort::PortGone);
    else
        linkLost(m_commPort.port + G("：端口已断开"));
}

bool ModemLink::write(const std::string& bytes) {
    // Until the port has taken everything: 1000 ms plus 100 ms per character.
    const int limitMs = 1000 + 100 * static_cast<int>(bytes.size());
    if (SMSPort->isOpen() && SMSPort->write(bytes, limitMs))
        return true;
    portGone();
    return false;
}

// ---- The modem's message store ------------------------------------------------------------------

void ModemLink::becomeReady() {
    m_state = m_holdSends ? State::NotReady : State::Ready;
    m_onAbort = {};
    if (storeWorkWaiting()) {
        startStoreWork();
        return;
    }
    if (m_state == State::NotReady)
        m_timer->start(m_timings.linkRetryMs); // the next check
    else
        setIdleTimer();
}

void ModemLink::noticed(const std::string& line) {
    // "+CMTI: <mem>,<index>": a new message waits in the store (3GPP TS 27.005 3.4.1).
    if (!startsNoCase(line, "+CMTI:"))
        return;
    const std::vector<std::string_view> f = headerFields(line, 2);
    if (f.size() < 2)
        return;
    std::string memory(f[0]);
    std::erase(memory, '"');
    int index = 0;
    const auto [end, ec] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), index);
    if (ec != std::errc() || index < 0)
        return;
    const auto entry = std::make_pair(memory, index);
    if (std::find(m_toRead.begin(), m_toRead.end(), entry) == m_toRead.end())
        m_toRead.push_back(entry);
    // Read at once when idle; otherwise once the dialogue in hand (a send) is done.
    if (m_state == State::Ready || m_state == State::NotReady)
        startStoreWork();
}

void ModemLink::modemRestarted(const std::string& sign) {
    // It forgot echo, text format, AT+CSDH and AT+CNMI: new messages now go to its store.
    if (!m_reinit)
        m_log.normal(m_commPort.port + G("：短信猫已重新启动（") + sign + G("），重新初始化"));
    m_reinit = true;
    m_memory.reset();
    m_format = 0;
    if (m_state == State::Ready || m_state == State::NotReady)
        startStoreWork();
}

void ModemLink::startStoreWork() {
    if (m_reinit) {
        // The start-up dialogue ends by listing the store.
        startDialogue(State::Busy, initSteps([this](bool answered) {
                          if (answered)
                              m_log.normal(m_commPort.port + G("：初始化成功"));
                          else
                              m_log.severe(m_commPort.port + G("：初始化失败"));
                      }),
                      [this](Abort why) { lostInDialogue(why); });
        return;
    }
    std::deque<Step> steps;
    if (m_listStore) {
        m_listStore = false;
        appendStoreList(steps, std::make_shared<bool>(false));
    } else {
        const auto [memory, index] = m_toRead.front();
        m_toRead.pop_front();
        if (m_memory != memory)
            steps.push_back(command("AT+CPMS=\"" + memory + "\"", kAnswerLimitMs,
                                    [this, memory](const std::optional<AtAnswer>& a) {
                                        if (a && a->ok())
                                            m_memory = memory;
                                    }));
        appendStoreRead(steps, "AT+CMGR=" + std::to_string(index), index, std::make_shared<bool>(false));
    }
    steps.push_back(call([this] { becomeReady(); }));
    startDialogue(State::Busy, std::move(steps), [this](Abort why) { lostInDialogue(why); });
}

void ModemLink::appendStoreList(std::deque<Step>& steps, std::shared_ptr<bool> listedAgain) {
    m_toRead.clear(); // the list reads them all
    m_nextPollMs = m_clock.nowMs() + kStorePollMs;
    // Everything, read or not: a message read before a crash is still there.
    appendStoreRead(steps, m_format == 0 ? "AT+CMGL=4" : "AT+CMGL=\"ALL\"", 0, std::move(listedAgain));
}

void ModemLink::appendStoreRead(std::deque<Step>& steps, const std::string& text, int index,
                                std::shared_ptr<bool> listedAgain) {
    steps.push_back(call([this, index] {
        m_readIndex = index;
        m_readKept.clear();
    }));
    Step read = command(text, text.starts_with("AT+CMGL") ? kListLimitMs : kAnswerLimitMs,
                        [this, listedAgain](const std::optional<AtAnswer>&) {
                            // Deleted only once kept: a message is safely in the spool before it
                            // leaves the store, so a crash in between costs nothing.
                            std::deque<int> kept(m_readKept.begin(), m_readKept.end());
                            m_readKept.clear();
                            appendDeletes(std::move(kept), listedAgain);
                        });
    read.storeRead = true;
    steps.push_back(std::move(read));
}

void ModemLink::appendDeletes(std::deque<int> indexes, std::shared_ptr<bool> listedAgain) {
    if (indexes.empty())
        return;
    const int index = indexes.front();
    indexes.pop_front();
    Step del = command("AT+CMGD=" + std::to_string(index), kAnswerLimitMs,
                       [this, indexes, listedAgain](const std::optional<AtAnswer>& a) {
                           if (a) {
                               appendDeletes(indexes, listedAgain);
                               return;
                           }
                           // Gone or not, its place may hold a new message by now: never deleted
                           // again blindly. The store is listed again instead (what is still there
                           // is read, spooled under the same key and deleted), once.
                           if (*listedAgain)
                               return;
                           *listedAgain = true;
                           std::deque<Step> list;
                           appendStoreList(list, listedAgain);
                           m_steps.insert(m_steps.begin(), list.begin(), list.end());
                       });
    del.retried = true; // a missed answer is not a reason to give it again
    m_steps.push_front(std::move(del));
}

void ModemLink::storedReport(const RecvItem& item) {
    // "+CMGR: <stat>,..." or "+CMGL: <index>,<stat>,..." (3GPP TS 27.005 3.4.2, 3.4.3).
    const bool listed = startsNoCase(item.mesg, "+CMGL:");
    const std::vector<std::string_view> f = headerFields(item.mesg, 2);
    if (f.size() < (listed ? 2u : 1u))
        return;
    int index = m_readIndex;
    if (listed) {
        const auto [end, ec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), index);
        if (ec != std::errc())
            return;
    }
    if (!receivedStatus(listed ? f[1] : f[0]))
        return; // a message stored for sending: not one to take or delete
    if (m_onStoredReport && m_onStoredReport(item))
        m_readKept.push_back(index);
}

// ---- Idle watchdog and recovery ----------------------------------------------------------------

void ModemLink::setIdleTimer() {
    if (m_textPending) {
        m_timer->start(m_timings.linkRetryMs);
        return;
    }
    const qint64 now = m_clock.nowMs();
    qint64 due = m_lastAnswerMs + m_timings.modemIdleMs - now;
    if (m_pollStore)
        due = std::min(due, m_nextPollMs - now);
    if (owed())
        due = std::min(due, m_owed->untilMs - now); // then the signal is asked again
    else
        due = std::min(due, m_nextSignalMs - now);
    if (m_reader.waitsForQuiet()) // a report held for more lines ends when the modem is quiet
        due = std::min(due, m_lastBytesMs + kQuietMs - now);
    m_timer->start(std::max<qint64>(0, due));
}

void ModemLink::checkIdleModem() {
    if (m_pollStore && m_clock.nowMs() >= m_nextPollMs) {
        m_listStore = true;
        startStoreWork();
        return;
    }
    if (!m_textPending && !owed() && m_clock.nowMs() >= m_nextSignalMs) {
        askSignal();
        return;
    }
    if (!m_textPending && m_clock.nowMs() - m_lastAnswerMs < m_timings.modemIdleMs) {
        setIdleTimer();
        return;
    }
    std::deque<Step> steps;
    steps.push_back(command("AT", kAnswerLimitMs));
    if (m_textPending)
        appendFormatSwitch(steps, "1", [this](bool switched) {
            m_textPending = !switched;
            if (switched)
                m_log.normal(m_commPort.port + G("：初始化成功"));
        });
    steps.push_back(call([this] { becomeReady(); }));
    startDialogue(State::Busy, std::move(steps), [this](Abort why) { lostInDialogue(why); });
}

void ModemLink::askSignal() {
    m_nextSignalMs = m_clock.nowMs() + m_timings.statusMs;
    // The fields after the prefix of an answer's information line; empty when it has none.
    auto fields = [](const std::optional<AtAnswer>& a, const char* prefix) {
        std::vector<std::string> out;
        if (!a || !a->ok())
            return out;
        const std::string line = a->infoLine(prefix);
        if (line.empty())
            return out;
        std::string_view rest = std::string_view(line).substr(std::string_view(prefix).size());
        while (true) {
            const size_t comma = rest.find(',');
            std::string field = trimmedLine(rest.substr(0, comma));
            if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
                field = field.substr(1, field.size() - 2);
            out.push_back(std::move(field));
            if (comma == std::string_view::npos)
                return out;
            rest.remove_prefix(comma + 1);
        }
    };
    auto number = [](const std::string& field) -> std::optional<int> {
        int value = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (ec != std::errc() || end != field.data() + field.size())
            return std::nullopt;
        return value;
    };
    auto signal = std::make_shared<Signal>();
    std::deque<Step> steps;
    steps.push_back(command("AT+CSQ", kAnswerLimitMs, [=](const std::optional<AtAnswer>& a) {
        const auto f = fields(a, "+CSQ:");
        if (!f.empty())
            if (const auto rssi = number(f[0]); rssi && *rssi >= 0 && *rssi <= 31)
                signal->rssi = rssi;
    }));
    steps.push_back(command("AT+CREG?", kAnswerLimitMs, [=](const std::optional<AtAnswer>& a) {
        const auto f = fields(a, "+CREG:");
        if (!f.empty())
            signal->registration = number(f.size() >= 2 ? f[1] : f[0]);
    }));
    steps.push_back(command("AT+COPS?", kAnswerLimitMs, [=](const std::optional<AtAnswer>& a) {
        const auto f = fields(a, "+COPS:");
        if (f.size() >= 3)
            signal->operatorName = f[2];
    }));
    steps.push_back(call([this, signal] {
        m_signal = *signal;
        becomeReady();
    }));
    startDialogue(State::Busy, std::move(steps), [this](Abort why) { lostInDialogue(why); });
}

void ModemLink::lostInDialogue(Abort why) {
    linkLost(m_commPort.port + (why == Abort::Silent ? G("：短信猫无应答") : G("：端口已断开")));
}

void ModemLink::linkLost(const std::string& warning) {
    if (m_state == State::Lost)
        return;
    m_state = State::Lost;
    m_signal = Signal{};
    // Whatever the modem still says after a loss answers nothing of before.
    m_owed.reset();
    m_timer->start(m_timings.linkRetryMs);
    // Closed from the event loop: this may run inside the port's own error event.
    QTimer::singleShot(0, &m_context, [this] {
        if (m_state == State::Lost && SMSPort->isOpen())
            SMSPort->close();
    });
    m_log.severe(warning);
    if (m_onLost)
        m_onLost();
}

void ModemLink::tryReconnect() {
    if (SMSPort->isOpen())
        SMSPort->close();
    if (!SMSPort->open(m_device)) {
        m_timer->start(m_timings.linkRetryMs); // not back yet
        return;
    }
    m_reader.reset();
    m_uncertain = false;
    m_textPending = false;
    m_lastAnswerMs = m_clock.nowMs();
    auto stillLost = [this] {
        if (SMSPort->isOpen())
            SMSPort->close();
        m_state = State::Lost;
        m_timer->start(m_timings.linkRetryMs);
    };
    // The same dialogue, and the same measure of success, as at start-up.
    startDialogue(State::Recovering, initSteps([this, stillLost](bool answered) {
                      if (answered) {
                          m_log.normal(m_commPort.port + G("：短信猫已恢复"));
                          return;
                      }
                      stillLost();
                  }),
                  [stillLost](Abort) { stillLost(); });
}

void ModemLink::frameRemaining() {
    // Complete reports are handed on as they come; what waits on the port comes now.
    onBytes();
}

} // namespace mis::sms
