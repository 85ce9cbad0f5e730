// The modem transport of TSMS: opening and initialising the GSM modem, switching its message
// format, the AT+CMGS dialogue of one send, and the framing of received reports. The AT commands
// are those of 3GPP TS 27.005; the PDU is built by BuildSubmitPdu (3GPP TS 23.040).
#include "sms/TSMS.h"

#include "shared/Gbk.h"
#include "sms/ModemPortName.h"
#include "sms/modem/AtCommands.h"
#include "sms/modem/SubmitPdu.h"

#include <QElapsedTimer>
#include <cmath>

namespace mis::sms {
namespace {

std::string G(const char* utf8) {
    return utf8ToGbk(utf8);
}

// Waits of the dialogue, in milliseconds.
constexpr int kPromptLimitMs = 4000;
constexpr int kAnswerLimitMs = 8000; // the first answer after the PDU
constexpr int kResultLimitMs = 8000; // "+CMGS:" and "OK"

} // namespace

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
        WriteWarning(port + G("：打开成功"), G("一般"));
        InitModem();
    } catch (const std::exception&) {
        WriteWarning(port + G("：打开失败"), G("严重"));
    }
}

void TSMS::InitModem() {
    const std::string& center = m_commPort.center;
    auto ok = [this] { return holdsOk(); };
    // Replies stay in the buffer between the commands, so an earlier "OK" also ends later waits.
    if (!center.empty()) {
        for (std::string_view command : at::kInitCommands) {
            writeCommand(command);
            processingWait(600, 100, 0, ok);
            modemSleep(100);
        }
        writeCommand(at::centreCommand(center));
        processingWait(600, 0, 100, ok);
    } else {
        for (std::string_view command : at::kInitCommands) {
            writeCommand(command);
            processingWait(300, 0, 0, ok);
            modemSleep(100);
        }
    }
    processingWait(600, 0, 100, ok);
    if (holdsOk()) {
        RecvBuffer.takeOk();
        WriteWarning(m_commPort.port + G("：初始化成功"), G("一般"));
    } else {
        WriteWarning(m_commPort.port + G("：初始化失败"), G("严重"));
    }
    RecvBuffer.tidy();
}

bool TSMS::SetSmsFormat(const std::string& format) {
    const std::string& center = m_commPort.center;
    auto ok = [this] { return holdsOk(); };
    if (!center.empty()) {
        for (const std::string& command : at::formatCommands(format)) {
            writeCommand(command);
            plainWait(300, ok);
            modemSleep(100);
        }
        writeCommand(at::centreCommand(center));
        plainWait(300, ok);
    } else {
        for (const std::string& command : at::formatCommands(format)) {
            writeCommand(command);
            processingWait(600, 0, 0, ok);
            modemSleep(100);
        }
    }
    processingWait(1000, 0, 0, ok);
    bool answered = false;
    if (holdsOk()) {
        RecvBuffer.takeOk();
        WriteWarning(m_commPort.port + G("：初始化成功"), G("一般"));
        answered = true;
    }
    RecvBuffer.tidy();
    return answered;
}

void TSMS::SendByModem(const std::string& destination, const std::string& center, const std::string& text) {
    SendOK = false;
    if (!SetSmsFormat("0"))
        return;
    modemSleep(100);

    const std::string& port = m_commPort.port;
    auto backToText = [this] {
        SetSmsFormat("1");
        RecvBuffer.tidy();
    };
    try {
        const std::string pdu = BuildSubmitPdu(destination, center, text);
        WriteWarning(port + G("：正在发送：") + text, G("一般"));
        // A "+CMGS:" still in the buffer answered an earlier send that gave up on it; left there,
        // it (with any "OK" after it) would be taken as the result of this one.
        while (RecvBuffer.removeFirst(at::kCmgs)) {
        }
        writeModem(CmgsCommand(pdu));
        modemSleep(1000);
        processEvents();
        modemSleep(100);

        // The prompt; an "OK" or a bare line end is taken as one too.
        QElapsedTimer promptClock;
        promptClock.start();
        processEvents();
        modemSleep(100);
        bool prompted = false;
        for (;;) {
            if (RecvBuffer.contains(at::kOk) || RecvBuffer.contains(at::kPrompt) ||
                RecvBuffer.contains("\r\n")) {
                prompted = true;
                break;
            }
            processEvents();
            modemSleep(100);
            if (promptClock.elapsed() > kPromptLimitMs)
                break;
        }

        bool sent = false;
        if (prompted) {
            RecvBuffer.removeFirst(at::kPrompt);
            RecvBuffer.removeFirst(at::kOk);
            RecvBuffer.removeFirst("\r\n");
            modemSleep(100);
            writeModem(pdu + at::kCtrlZ + std::string(at::kEndOfCommand));

            // The first answer after the PDU. A modem that never answers would hold the send
            // (and every later one) for ever; its silence counts as a failed send.
            QElapsedTimer answerClock;
            answerClock.start();
            bool answered = false;
            for (;;) {
                modemSleep(100);
                processEvents();
                if (RecvBuffer.empty())
                    plainSleep(1);
                if (!RecvBuffer.empty()) {
                    answered = true;
                    break;
                }
                if (answerClock.elapsed() > kAnswerLimitMs)
                    break;
            }

            if (answered) {
                QElapsedTimer resultClock;
                resultClock.start();
                for (;;) {
                    if (RecvBuffer.holdsCmgsResult()) {
                        sent = true;
                        break;
                    }
                    processEvents();
                    if (resultClock.elapsed() > kResultLimitMs)
                        break;
                    plainSleep(1); // only to leave the processor to others between looks
                }
            }
        }

        if (sent) {
            RecvBuffer.takeCmgsResult();
            SendOK = true;
            WriteWarning(port + G("：发送短信[") + text + G("]成功"), G("一般"));
        } else {
            WriteWarning(port + G("：发送短信[") + text + G("]失败"), G("严重"));
        }
    } catch (...) {
        // The modem goes back to text format whatever happened; the first failure is the one
        // that counts.
        try {
            backToText();
        } catch (const std::exception&) {
        }
        throw;
    }
    backToText();
}

void TSMS::SMSPortRxChar() {
    RecvBuffer.append(SMSPort.readAll().toStdString());
}

void TSMS::timDataTimer() {
    timData.stop();
    guard("timDataTimer", [this] {
        RecvBuffer::FrameResult framed = RecvBuffer.frameReport();
        if (framed.item)
            RecvList.push_back(std::move(*framed.item));
        // A header that could not be framed has been dropped so that later reports get through;
        // say what was lost.
        if (!framed.warning.empty())
            WriteWarning(framed.warning, G("严重"));
    });
    timData.start();
}

void TSMS::writeModem(std::string_view bytes) {
    if (!SMSPort.isOpen())
        throw Error("serial port " + gbkToUtf8(m_commPort.port) + " is not open");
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
    // event loop. A device that has gone away is closed: later writes fail at once.
    if (SMSPort.isOpen()) {
        const bool gone = SMSPort.error() == QSerialPort::ResourceError;
        SMSPort.clear(QSerialPort::Output);
        if (gone || SMSPort.error() == QSerialPort::ResourceError)
            SMSPort.close();
    }
    throw Error("serial port " + gbkToUtf8(m_commPort.port) + ": write failed: " + what);
}

void TSMS::writeCommand(std::string_view command) {
    writeModem(std::string(command) + std::string(at::kEndOfCommand));
}

bool TSMS::processingWait(int limitMs, int sleepBefore, int sleepAfter, const std::function<bool()>& look) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        modemSleep(sleepBefore);
        processEvents();
        modemSleep(sleepAfter);
        if (look())
            return true;
        if (clock.elapsed() > limitMs)
            return false;
        if (sleepBefore + sleepAfter == 0 || m_timings.modemScale < 1)
            plainSleep(1); // only to leave the processor to others between looks
    }
}

bool TSMS::plainWait(int limitMs, const std::function<bool()>& look) {
    // Nothing can arrive meanwhile: the buffer changes only while events are processed.
    if (look())
        return true;
    modemSleep(limitMs);
    return look();
}

void TSMS::modemSleep(int ms) {
    plainSleep(static_cast<int>(std::lround(ms * m_timings.modemScale)));
}

} // namespace mis::sms
