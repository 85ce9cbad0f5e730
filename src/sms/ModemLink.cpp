#include "sms/ModemLink.h"

#include "shared/Error.h"
#include "shared/Gbk.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/SubmitPdu.h"

#include <QCoreApplication>
#include <QThread>
#include <cmath>

namespace mis::sms {
namespace {

std::string G(const char* utf8) {
    return utf8ToGbk(utf8);
}

// Waits of the dialogue, in milliseconds. A modem answers a command within a second or two;
// the network's answer to a message may take longer.
constexpr int kAnswerLimitMs = 3000;
constexpr int kEscapeLimitMs = 1000; // ESC is answered only when the modem was taking a PDU
constexpr int kPromptLimitMs = 4000;
constexpr int kResultLimitMs = 16000; // "+CMGS:" and "OK" after the PDU
constexpr int kSwitchAttempts = 3;
constexpr char kEscape = '\x1B';

} // namespace

struct ModemLink::Dialogue {
    ModemLink& link;
    bool framing;
    explicit Dialogue(ModemLink& l) : link(l), framing(l.timData.isActive()) {
        link.m_inDialogue = true;
        link.timData.stop();
    }
    ~Dialogue() {
        link.m_inDialogue = false;
        if (framing)
            link.timData.start();
    }
    Dialogue(const Dialogue&) = delete;
    Dialogue& operator=(const Dialogue&) = delete;
};

ModemLink::ModemLink(ServiceLog& log, const ServiceTimings& timings, int maxParts,
                     std::unique_ptr<platform::SerialPort> port)
    : m_log(log), m_timings(timings), m_maxParts(maxParts), SMSPort(std::move(port)) {
    SMSPort->setReadyRead([this] { SMSPortRxChar(); });
    // A device that has gone (unplugged, or the far end of a terminal closed) fails its reads.
    SMSPort->setLost([this] {
        if (SMSPort->isOpen() && !m_portGone)
            linkLost(m_commPort.port + G("：端口已断开"));
    });
    QObject::connect(&timData, &QTimer::timeout, [this] { timDataTimer(); });
    QObject::connect(&Timer_Link, &QTimer::timeout, [this] { Timer_LinkTimer(); });
    timData.setInterval(m_timings.dataMs);
    Timer_Link.setInterval(m_timings.linkRetryMs);
    timData.start();
}

void ModemLink::OpenModemPort(const TCommPort& commPort) {
    m_commPort = commPort;
    m_opened = true;
    if (SMSPort->isOpen())
        SMSPort->close();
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
    try {
        m_portGone = false;
        m_lastAnswer.start();
        m_log.normal(port + G("：打开成功"));
        // From now on a port that goes away is brought back.
        Timer_Link.start(m_timings.linkRetryMs);
        InitModem();
    } catch (const std::exception&) {
        m_log.severe(port + G("：打开失败"));
    }
}

void ModemLink::InitModem() {
    Dialogue dialogue(*this);
    if (initDialogue())
        m_log.normal(m_commPort.port + G("：初始化成功"));
    else
        m_log.severe(m_commPort.port + G("：初始化失败"));
    RecvBuffer.tidy();
}

bool ModemLink::initDialogue() {
    // An earlier run may have left the modem waiting for a PDU, where it takes every command
    // for part of the message.
    leaveInputState();
    bool ok = true;
    for (std::string_view c : at::kInitCommands) {
        const auto answer = command(c, kAnswerLimitMs);
        ok = ok && answer && answer->ok();
        if (!answer && !resync())
            return false; // the modem does not answer at all
        modemSleep(100);
    }
    if (!m_commPort.center.empty()) {
        const auto answer = command(at::centreCommand(m_commPort.center), kAnswerLimitMs);
        ok = ok && answer && answer->ok();
    }
    return ok;
}

bool ModemLink::SetSmsFormat(const std::string& format) {
    for (int attempt = 0; attempt < kSwitchAttempts; ++attempt) {
        bool switched = false;
        bool silent = false;
        for (const std::string& c : at::formatCommands(format)) {
            const auto answer = command(c, kAnswerLimitMs);
            if (c.starts_with("AT+CMGF"))
                switched = answer && answer->ok();
            if (!answer && !resync()) {
                silent = true;
                break;
            }
            modemSleep(100);
        }
        if (!silent && !m_commPort.center.empty())
            command(at::centreCommand(m_commPort.center), kAnswerLimitMs);
        if (switched) {
            m_log.normal(m_commPort.port + G("：初始化成功"));
            return true;
        }
        if (silent)
            return false; // trying again changes nothing
    }
    return false;
}

bool ModemLink::SendByModem(const std::string& destination, const std::string& center,
                            const std::string& text) {
    bool sent = false;
    Dialogue dialogue(*this);
    try {
        if (SetSmsFormat("0")) {
            modemSleep(100);
            sent = submit(destination, center, text);
        }
    } catch (...) {
        // The first failure is the one that counts; the port may be gone for the switch too.
        try {
            restoreTextFormat();
        } catch (const std::exception&) {
        }
        throw;
    }
    restoreTextFormat();
    return sent;
}

bool ModemLink::submit(const std::string& destination, const std::string& center, const std::string& text) {
    const std::string& port = m_commPort.port;
    // Over 70 characters the message leaves as the parts of a concatenated message, each with
    // its own AT+CMGS dialogue; it counts as sent when the modem took every part.
    size_t sentUnits = 0;
    m_concatReference = m_concatReference % 255 + 1;
    const std::vector<std::string> pdus =
        BuildSubmitPdus(destination, center, text, m_concatReference, m_maxParts, &sentUnits);
    m_log.normal(port + G("：正在发送：") + text);
    const size_t units = gbkToUtf16(text).size();
    if (sentUnits < units)
        m_log.normal(port + G("：短信共") + std::to_string(units) + G("字，超过") +
                     std::to_string(m_maxParts) + G("段，只发送前") + std::to_string(sentUnits) + G("字：") +
                     text);
    bool sent = true;
    try {
        for (const std::string& pdu : pdus) {
            if (!submitPdu(pdu)) {
                sent = false;
                break;
            }
        }
    } catch (...) {
        // The port went away in the middle: the message failed, whatever the modem did with it.
        m_log.severe(port + G("：发送短信[") + text + G("]失败"));
        throw;
    }
    if (sent)
        m_log.normal(port + G("：发送短信[") + text + G("]成功"));
    else
        m_log.severe(port + G("：发送短信[") + text + G("]失败"));
    return sent;
}

bool ModemLink::submitPdu(const std::string& pdu) {
    if (m_uncertain)
        resync();
    at_answer::drain(RecvBuffer);
    writeModem(CmgsCommand(pdu));
    modemSleep(1000);
    processEvents();
    modemSleep(100);

    // The prompt, or the modem's refusal of the command (then it takes no PDU).
    bool prompted = false;
    bool refused = false;
    QElapsedTimer promptClock;
    promptClock.start();
    for (;;) {
        processEvents();
        if (at_answer::takePrompt(RecvBuffer)) {
            prompted = true;
            break;
        }
        if (at_answer::take(RecvBuffer)) {
            refused = true;
            break;
        }
        if (m_portGone || promptClock.elapsed() > kPromptLimitMs)
            break;
        plainSleep(1);
    }

    bool sent = false;
    bool inputMayBeOpen = !prompted && !refused; // a prompt that went missing
    if (prompted) {
        m_lastAnswer.restart();
        modemSleep(100);
        writeModem(pdu + at::kCtrlZ + std::string(at::kEndOfCommand));
        // "+CMGS: <mr>" and "OK" is success; "+CMS ERROR" or "ERROR" failure, at once.
        const auto answer = waitAnswer(kResultLimitMs);
        sent = answer && answer->ok() && !answer->infoLine(at::kCmgs).empty();
        inputMayBeOpen = !answer;
    }
    if (inputMayBeOpen)
        leaveInputState();
    return sent;
}

void ModemLink::restoreTextFormat() {
    // A modem left in PDU format would deliver receipts and messages in a form it was not set up
    // for; Timer_Link tries again when this does not get through.
    m_textPending = !SetSmsFormat("1");
    RecvBuffer.tidy();
}

std::optional<AtAnswer> ModemLink::command(std::string_view text, int limitMs) {
    if (m_uncertain && !resync())
        return std::nullopt;
    at_answer::drain(RecvBuffer);
    writeCommand(text);
    return waitAnswer(limitMs);
}

std::optional<AtAnswer> ModemLink::waitAnswer(int limitMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        processEvents();
        if (auto answer = at_answer::take(RecvBuffer)) {
            m_lastAnswer.restart();
            return answer;
        }
        if (m_portGone || clock.elapsed() > limitMs) {
            m_uncertain = true;
            return std::nullopt;
        }
        plainSleep(1); // only to leave the processor to others between looks
    }
}

bool ModemLink::resync() {
    m_uncertain = false;
    at_answer::drain(RecvBuffer);
    writeCommand("AT+CMGF?");
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        processEvents();
        while (auto answer = at_answer::take(RecvBuffer)) {
            if (!answer->infoLine("+CMGF:").empty()) {
                m_lastAnswer.restart();
                return true;
            }
        }
        if (m_portGone || clock.elapsed() > kAnswerLimitMs) {
            m_uncertain = true;
            return false;
        }
        plainSleep(1);
    }
}

void ModemLink::leaveInputState() {
    at_answer::drain(RecvBuffer);
    writeModem(std::string(1, kEscape));
    // No answer when the modem was not taking a PDU; one may then still come late.
    waitAnswer(kEscapeLimitMs);
}

void ModemLink::linkLost(const std::string& warning) {
    if (SMSPort->isOpen()) {
        // Not closed here: this may run inside the port's own error event.
        m_portGone = true;
        QTimer::singleShot(0, &Timer_Link, [this] {
            if (m_portGone && SMSPort->isOpen())
                SMSPort->close();
        });
    }
    if (m_linkLost)
        return;
    m_linkLost = true;
    m_log.guard("linkLost", [&] { m_log.severe(warning); });
}

void ModemLink::Timer_LinkTimer() {
    Timer_Link.stop();
    struct Rearm {
        QTimer& timer;
        ~Rearm() { timer.start(); }
    } rearm{Timer_Link};
    // A dialogue in progress (this tick runs inside one of its waits) knows best.
    if (m_inDialogue || !m_opened)
        return;
    m_log.guard("Timer_LinkTimer", [this] {
        if (m_linkLost) {
            reconnect();
            return;
        }
        if (m_textPending || m_lastAnswer.elapsed() >= m_timings.modemIdleMs) {
            Dialogue dialogue(*this);
            if (!command("AT", kAnswerLimitMs) && !resync()) {
                linkLost(m_commPort.port + G("：短信猫无应答"));
                return;
            }
            if (m_textPending)
                restoreTextFormat();
        }
    });
}

void ModemLink::reconnect() {
    if (SMSPort->isOpen())
        SMSPort->close();
    if (!SMSPort->open(m_device))
        return; // not back yet
    m_portGone = false;
    m_uncertain = false;
    RecvBuffer.clear(); // what the old link left is no answer to anything now
    bool back = false;
    {
        Dialogue dialogue(*this);
        try {
            back = initDialogue() && !m_portGone;
        } catch (const std::exception&) {
            back = false;
        }
    }
    if (!back) {
        SMSPort->close();
        return;
    }
    RecvBuffer.tidy();
    m_linkLost = false;
    m_textPending = false;
    m_log.normal(m_commPort.port + G("：短信猫已恢复"));
}

void ModemLink::SMSPortRxChar() {
    RecvBuffer.append(SMSPort->readAll());
}

void ModemLink::timDataTimer() {
    timData.stop();
    m_log.guard("timDataTimer", [this] {
        RecvBuffer::FrameResult framed = RecvBuffer.frameReport();
        if (framed.item && m_onReport)
            m_onReport(*framed.item);
        // A header that could not be framed has been dropped so that later reports get through;
        // say what was lost.
        if (!framed.warning.empty())
            m_log.severe(framed.warning);
    });
    timData.start();
}

void ModemLink::frameRemaining() {
    // No dialogue runs any more: nothing in the buffer is an answer that one still waits for.
    if (SMSPort->isOpen())
        SMSPortRxChar();
    for (int i = 0; i < 10000; ++i) {
        RecvBuffer::FrameResult framed = RecvBuffer.frameReport();
        if (!framed.item && framed.warning.empty())
            break;
        if (framed.item && m_onReport)
            m_onReport(*framed.item);
    }
}

void ModemLink::writeModem(std::string_view bytes) {
    if (!SMSPort->isOpen() || m_portGone)
        throw Error("serial port " + gbkToUtf8(m_commPort.port) + " is not open (write failed)");
    // Until the port has taken everything: 1000 ms plus 100 ms per character. A plain wait:
    // nothing is read meanwhile.
    const int limitMs = 1000 + 100 * static_cast<int>(bytes.size());
    if (!SMSPort->write(bytes, limitMs))
        writeFailed(SMSPort->errorText());
}

void ModemLink::writeFailed(const std::string& what) {
    // The port dropped what it did not take. It is now taken for lost and brought back by
    // Timer_Link.
    linkLost(m_commPort.port + G("：端口已断开"));
    throw Error("serial port " + gbkToUtf8(m_commPort.port) + ": write failed: " + what);
}

void ModemLink::writeCommand(std::string_view command) {
    writeModem(std::string(command) + std::string(at::kEndOfCommand));
}

void ModemLink::modemSleep(int ms) {
    plainSleep(static_cast<int>(std::lround(ms * m_timings.modemScale)));
}

void ModemLink::processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ModemLink::plainSleep(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace mis::sms
