#pragma once
#include "platform/SerialPort.h"
#include "sms/GlobePas.h"
#include "sms/ServiceLog.h"
#include "sms/ServiceTimings.h"
#include "sms/modem/AtAnswer.h"
#include "sms/modem/RecvBuffer.h"
#include "sms/modem/RecvItem.h"

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mis::sms {

// The GSM modem of the service: the serial port, everything received on it (RecvBuffer), the AT
// dialogue of 3GPP TS 27.005 that opens the modem and sends messages, the framer that cuts
// reports of incoming messages out of what was received, and the care of a link that is lost.
//
// Every step of the dialogue waits for its own answer: a modem answers its commands in order,
// so an answer read before the next command is written belongs to that command or to an
// earlier one, never to the next. Leftovers are dropped before each command; after a wait that
// gave up, "AT+CMGF?" finds where the modem's answers stand again.
//
// Waits for answers run the other events of the thread (a processing wait): the port's receive
// event among them. The fixed pauses of the dialogue do not (a plain wait).
class ModemLink {
  public:
    // A framed report of an incoming message or receipt.
    using ReportHandler = std::function<void(const RecvItem&)>;

    ModemLink(ServiceLog& log, const ServiceTimings& timings, int maxParts,
              std::unique_ptr<platform::SerialPort> port = platform::SerialPort::create());
    ModemLink(const ModemLink&) = delete;
    ModemLink& operator=(const ModemLink&) = delete;

    void setReportHandler(ReportHandler handler) { m_onReport = std::move(handler); }

    // Opens and initialises the port after the configuration selected the modem; says how it
    // went in the service's warnings. From then on a lost port is brought back (Timer_Link).
    void OpenModemPort(const TCommPort& commPort);

    // Sends one message in PDU format (in parts over 70 characters, at most maxParts); true when
    // the modem took every part. The modem is back in text format afterwards. Throws when the
    // port went away on the way: the message's fate is then unknown.
    bool SendByModem(const std::string& destination, const std::string& center, const std::string& text);

    // Whether a send can start now: the link is up and no dialogue runs (a handler may run inside
    // one of a dialogue's waits).
    bool ready() const { return !m_linkLost && !m_inDialogue; }
    bool lost() const { return m_linkLost; }

    // At the end of the service: reads what is waiting on the port and hands every complete
    // report still in RecvBuffer to the report handler.
    void frameRemaining();

    // Handlers of the link's two timers.
    void timDataTimer();    // frames one report out of RecvBuffer
    void Timer_LinkTimer(); // brings a lost modem back; asks an idle one whether it still answers

  private:
    void InitModem();
    // Switches the message format ("0" PDU, "1" text), trying again when the modem refuses;
    // true when the modem answered "OK" to the switch.
    bool SetSmsFormat(const std::string& format);
    // The port's receive event: appends what arrived to RecvBuffer.
    void SMSPortRxChar();

    std::optional<AtAnswer> command(std::string_view command, int limitMs);
    std::optional<AtAnswer> waitAnswer(int limitMs);
    bool resync();
    // ESC ends a PDU input the modem may still be in (3GPP TS 27.005 3.5.1); waits for its answer.
    void leaveInputState();
    bool initDialogue();
    bool submit(const std::string& destination, const std::string& center, const std::string& text);
    bool submitPdu(const std::string& pdu);
    void restoreTextFormat();
    // The port has gone (device removed, write refused) or the modem stopped answering: warns
    // once and leaves the rest to Timer_Link; rows stay due until the modem is back.
    void linkLost(const std::string& warning);
    void reconnect();

    // Marks a dialogue running and holds the framer meanwhile: it would cut the answers that
    // stand in front of a report out of the buffer together with the report.
    struct Dialogue;

    // Hands bytes to the port and waits (plainly) until it has taken them; throws mis::Error
    // when the port is closed or refuses them.
    void writeModem(std::string_view bytes);
    void writeCommand(std::string_view command);
    [[noreturn]] void writeFailed(const std::string& what);
    void modemSleep(int ms);
    static void processEvents();
    static void plainSleep(int ms);

    ServiceLog& m_log;
    const ServiceTimings m_timings;
    const int m_maxParts;
    std::unique_ptr<platform::SerialPort> SMSPort;
    sms::RecvBuffer RecvBuffer;
    QTimer timData;
    QTimer Timer_Link;
    ReportHandler m_onReport;

    TCommPort m_commPort;
    std::string m_device;
    int m_concatReference = 0;  // of the last message sent in parts, 1 .. 255
    bool m_opened = false;      // the configuration chose the modem and the port was tried
    bool m_inDialogue = false;  // a dialogue runs; handlers that would start one wait
    bool m_uncertain = false;   // an answer did not come in time and may still arrive
    bool m_portGone = false;    // the device refused or vanished; closed on the next event
    bool m_linkLost = false;    // warned; Timer_Link is bringing the modem back
    bool m_textPending = false; // the switch back to text format did not get through
    QElapsedTimer m_lastAnswer; // since the modem last answered
};

} // namespace mis::sms
