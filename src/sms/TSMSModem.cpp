// The modem transport of TSMS: opening and initialising the GSM modem, switching its message
// format, the AT+CMGS dialogue of one send, keeping the link alive, and the framing of received
// reports. The AT commands are those of 3GPP TS 27.005; the PDU is built by BuildSubmitPdu
// (3GPP TS 23.040).
//
// Every step of the dialogue waits for its own answer: a modem answers its commands in order,
// so an answer read before the next command is written belongs to that command or to an
// earlier one, never to the next. Leftovers are dropped before each command; after a wait that
// gave up, "AT+CMGF?" finds where the modem's answers stand again.
#include "sms/TSMS.h"

#include "shared/Gbk.h"
#include "sms/ModemPortName.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/SubmitPdu.h"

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

struct TSMS::Dialogue {
    TSMS& sms;
    bool framing;
    explicit Dialogue(TSMS& s) : sms(s), framing(s.timData.isActive()) {
        sms.m_inDialogue = true;
        sms.timData.stop();
    }
    ~Dialogue() {
        sms.m_inDialogue = false;
        if (framing)
            sms.timData.start();
    }
};

bool TSMS::modemSelected() const {
    static const std::string modem = G("短信猫");
    return m_config.SMSType == modem;
}

void TSMS::OpenModemPort() {
    if (SMSPort.isOpen())
        SMSPort.close();
    const std::string& port = m_commPort.port;
    if (port.size() <= 3) {
        WriteWarning(port + G("：未打开端口"), G("严重"));
        return;
    }
    try {
        SMSPort.setPortName(QString::fromStdString(modemDevicePath(gbkToUtf8(port))));
        if (!SMSPort.open(QIODevice::ReadWrite))
            throw Error(SMSPort.errorString().toStdString());
        // Held off: a modem must not take the line state for a call. A pseudo-terminal has no
        // such lines; the refusal is harmless there.
        SMSPort.setDataTerminalReady(false);
        SMSPort.setRequestToSend(false);
        m_portGone = false;
        m_lastAnswer.start();
        WriteWarning(port + G("：打开成功"), G("一般"));
        // From now on a port that goes away is brought back.
        Timer_Link.start(m_timings.linkRetryMs);
        InitModem();
    } catch (const std::exception&) {
        WriteWarning(port + G("：打开失败"), G("严重"));
    }
}

void TSMS::InitModem() {
    Dialogue dialogue(*this);
    if (initDialogue())
        WriteWarning(m_commPort.port + G("：初始化成功"), G("一般"));
    else
        WriteWarning(m_commPort.port + G("：初始化失败"), G("严重"));
    RecvBuffer.tidy();
}

bool TSMS::initDialogue() {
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

bool TSMS::SetSmsFormat(const std::string& format) {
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
            WriteWarning(m_commPort.port + G("：初始化成功"), G("一般"));
            return true;
        }
        if (silent)
            return false; // trying again changes nothing
    }
    return false;
}

void TSMS::SendByModem(const std::string& destination, const std::string& center, const std::string& text) {
    SendOK = false;
    Dialogue dialogue(*this);
    try {
        if (SetSmsFormat("0")) {
            modemSleep(100);
            SendOK = submit(destination, center, text);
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
}

bool TSMS::submit(const std::string& destination, const std::string& center, const std::string& text) {
    const std::string& port = m_commPort.port;
    // Over 70 characters the message leaves as the parts of a concatenated message, each with
    // its own AT+CMGS dialogue; it counts as sent when the modem took every part.
    size_t sentUnits = 0;
    m_concatReference = m_concatReference % 255 + 1;
    const std::vector<std::string> pdus =
        BuildSubmitPdus(destination, center, text, m_concatReference, m_maxParts, &sentUnits);
    WriteWarning(port + G("：正在发送：") + text, G("一般"));
    const size_t units = gbkToUtf16(text).size();
    if (sentUnits < units)
        WriteWarning(port + G("：短信共") + std::to_string(units) + G("字，超过") +
                         std::to_string(m_maxParts) + G("段，只发送前") + std::to_string(sentUnits) +
                         G("字：") + text,
                     G("一般"));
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
        WriteWarning(port + G("：发送短信[") + text + G("]失败"), G("严重"));
        throw;
    }
    WriteWarning(port + G("：发送短信[") + text + (sent ? G("]成功") : G("]失败")),
                 sent ? G("一般") : G("严重"));
    return sent;
}

bool TSMS::submitPdu(const std::string& pdu) {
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

void TSMS::restoreTextFormat() {
    // A modem left in PDU format would deliver receipts and messages in a form it was not set up
    // for; Timer_Link tries again when this does not get through.
    m_textPending = !SetSmsFormat("1");
    RecvBuffer.tidy();
}

std::optional<AtAnswer> TSMS::command(std::string_view text, int limitMs) {
    if (m_uncertain && !resync())
        return std::nullopt;
    at_answer::drain(RecvBuffer);
    writeCommand(text);
    return waitAnswer(limitMs);
}

std::optional<AtAnswer> TSMS::waitAnswer(int limitMs) {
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

bool TSMS::resync() {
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

void TSMS::leaveInputState() {
    at_answer::drain(RecvBuffer);
    writeModem(std::string(1, kEscape));
    // No answer when the modem was not taking a PDU; one may then still come late.
    waitAnswer(kEscapeLimitMs);
}

void TSMS::linkLost(const std::string& warning) {
    if (SMSPort.isOpen()) {
        // Not closed here: this may run inside the port's own error signal.
        m_portGone = true;
        QTimer::singleShot(0, &SMSPort, [this] {
            if (m_portGone && SMSPort.isOpen())
                SMSPort.close();
        });
    }
    if (m_linkLost)
        return;
    m_linkLost = true;
    guard("linkLost", [&] { WriteWarning(warning, G("严重")); });
}

void TSMS::Timer_LinkTimer() {
    Timer_Link.stop();
    struct Rearm {
        QTimer& timer;
        ~Rearm() { timer.start(); }
    } rearm{Timer_Link};
    // A dialogue in progress (this tick runs inside one of its waits) knows best.
    if (m_inDialogue || !modemSelected())
        return;
    guard("Timer_LinkTimer", [this] {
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

void TSMS::reconnect() {
    if (SMSPort.isOpen())
        SMSPort.close();
    SMSPort.clearError();
    if (!SMSPort.open(QIODevice::ReadWrite))
        return; // not back yet
    SMSPort.setDataTerminalReady(false);
    SMSPort.setRequestToSend(false);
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
        SMSPort.close();
        return;
    }
    RecvBuffer.tidy();
    m_linkLost = false;
    m_textPending = false;
    WriteWarning(m_commPort.port + G("：短信猫已恢复"), G("一般"));
}

void TSMS::SMSPortRxChar() {
    RecvBuffer.append(SMSPort.readAll().toStdString());
}

void TSMS::timDataTimer() {
    timData.stop();
    guard("timDataTimer", [this] {
        RecvBuffer::FrameResult framed = RecvBuffer.frameReport();
        if (framed.item)
            spoolReport(*framed.item);
        // A header that could not be framed has been dropped so that later reports get through;
        // say what was lost.
        if (!framed.warning.empty())
            WriteWarning(framed.warning, G("严重"));
    });
    timData.start();
}

void TSMS::writeModem(std::string_view bytes) {
    if (!SMSPort.isOpen() || m_portGone)
        throw Error("serial port " + gbkToUtf8(m_commPort.port) + " is not open (write failed)");
    SMSPort.clearError();
    const auto size = static_cast<qint64>(bytes.size());
    if (SMSPort.write(bytes.data(), size) != size)
        writeFailed(SMSPort.errorString().toStdString());
    // Until the port has taken everything: 1000 ms plus 100 ms per character. A plain wait:
    // nothing is read meanwhile.
    auto failed = [this] {
        const auto e = SMSPort.error();
        return e != QSerialPort::NoError && e != QSerialPort::UnsupportedOperationError;
    };
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = 1000 + 100 * size;
    while (SMSPort.isOpen() && SMSPort.bytesToWrite() > 0 && !failed()) {
        SMSPort.flush();
        if (SMSPort.bytesToWrite() == 0 || clock.elapsed() > limit)
            break;
        plainSleep(1);
    }
    if (!SMSPort.isOpen() || SMSPort.bytesToWrite() > 0 || failed())
        writeFailed(SMSPort.isOpen() && !failed() ? "write timed out" : SMSPort.errorString().toStdString());
}

void TSMS::writeFailed(const std::string& what) {
    // What the port did not take is dropped, or the port would try it again on every pass of the
    // event loop. The port is then taken for lost and brought back by Timer_Link.
    if (SMSPort.isOpen())
        SMSPort.clear(QSerialPort::Output);
    linkLost(m_commPort.port + G("：端口已断开"));
    throw Error("serial port " + gbkToUtf8(m_commPort.port) + ": write failed: " + what);
}

void TSMS::writeCommand(std::string_view command) {
    writeModem(std::string(command) + std::string(at::kEndOfCommand));
}

void TSMS::modemSleep(int ms) {
    plainSleep(static_cast<int>(std::lround(ms * m_timings.modemScale)));
}

} // namespace mis::sms
