#pragma once
#include "shared/db/ConnectionParams.h"
#include "sms/GlobePas.h"
#include "sms/HttpGateway.h"
#include "sms/MessageStore.h"
#include "sms/PartAssembler.h"
#include "sms/QueryCommands.h"
#include "sms/ReceivedSpool.h"
#include "sms/ServiceConnection.h"
#include "sms/ServiceOptions.h"
#include "sms/ServiceTimings.h"
#include "sms/SmsConfig.h"
#include "sms/modem/AtAnswer.h"
#include "sms/modem/ReceivedMessage.h"
#include "sms/modem/RecvBuffer.h"
#include "sms/modem/RecvItem.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mis::sms {

// The SMS gateway service module. Everything runs on the thread that owns it, as events of its
// Qt event loop: the four timer handlers, the serial receive handler and all database work.
// Each periodic handler switches its own timer off while it runs and on again on every way out,
// so no handler runs twice at once and the interval counts from the end of the previous run.
//
// Waits inside a handler come in two kinds: a processing wait runs pending events between its
// looks (received data, other timers' handlers), a plain wait does not (plainSleep).
//
// Texts are GBK.
class TSMS {
  public:
    TSMS(db::ConnectionParams params, ServiceTimings timings, ServiceOptions options = {});
    ~TSMS(); // ServiceDestroy
    TSMS(const TSMS&) = delete;
    TSMS& operator=(const TSMS&) = delete;

    // Service events.
    void ServiceStart();   // sets Running, arms Timer_Send for the first pass
    void ServiceStop();    // stop warning, clears Running, disarms Timer_Send
    void ServiceDestroy(); // spools the complete reports left in RecvBuffer, frees RecvList

    // Timer handlers. Failures are reported to the event log; they never leave a handler.
    void Timer1Timer();        // configuration load; retried until it succeeds
    void Timer_SendTimer();    // one send pass over the due rows
    void timDataTimer();       // modem: frame one report out of RecvBuffer
    void DealdataTimerTimer(); // modem: decode and store one item of RecvList

    // Writes message (GBK) with level "一般" or "严重" to the event log and the warning table.
    // Database failures go to the caller.
    void WriteWarning(const std::string& message, const std::string& level);

    bool Running() const { return m_running; }
    bool configLoaded() const { return m_configLoaded; }
    const SmsConfig& config() const { return m_config; }
    const ServiceTimings& timings() const { return m_timings; }

  private:
    // Transports of one row of a pass.
    void SendByHttp(const db::ResultSet& rows, size_t row);

    // ---- Modem transport (TSMSModem.cpp) -------------------------------------------------
    // Opens and initialises SMSPort after the configuration selected the modem.
    void OpenModemPort();
    // The modem's resting state: no echo, full text headers, text format, reports to the line.
    void InitModem();
    // Switches the message format ("0" PDU, "1" text), trying again when the modem refuses;
    // true when the modem answered "OK" to the switch.
    bool SetSmsFormat(const std::string& format);
    // Sends one message; sets SendOK on success. The modem is back in text format afterwards.
    void SendByModem(const std::string& destination, const std::string& center, const std::string& text);
    // SMSPort's receive event: appends what arrived to RecvBuffer.
    void SMSPortRxChar();
    // Timer_Link: brings a lost modem back, and asks an idle one whether it still answers.
    void Timer_LinkTimer();

    // One step of the dialogue: the command, then a processing wait of up to limitMs for its
    // own answer (leftovers of earlier commands are dropped first). nullopt when none came.
    std::optional<AtAnswer> command(std::string_view command, int limitMs);
    std::optional<AtAnswer> waitAnswer(int limitMs);
    // After an answer that did not come in time it may still be on its way: "AT+CMGF?" is
    // answered with a line of its own, and everything before that answer is left over.
    bool resync();
    // ESC ends a PDU input the modem may still be in (3GPP TS 27.005 3.5.1); waits for its answer.
    void leaveInputState();
    // The start-up commands; true when the modem took every one.
    bool initDialogue();
    // The AT+CMGS dialogue of one message in PDU format; true when the modem sent it.
    // Over 70 characters the message goes in parts (at most m_maxParts), each through submitPdu.
    bool submit(const std::string& destination, const std::string& center, const std::string& text);
    bool submitPdu(const std::string& pdu);
    void restoreTextFormat();
    // The port has gone (device removed, write refused) or the modem stopped answering: warns
    // once and leaves the rest to Timer_Link; rows stay due until the modem is back.
    void linkLost(const std::string& warning);
    void reconnect();
    bool modemSelected() const;
    // Marks a dialogue running and holds the framer meanwhile: it would cut the answers that
    // stand in front of a report out of the buffer together with the report.
    struct Dialogue;

    // Writes bytes to SMSPort and waits (plainly) until the port has taken them; throws
    // mis::Error when the port is closed or refuses them.
    void writeModem(std::string_view bytes);
    void writeCommand(std::string_view command);
    [[noreturn]] void writeFailed(const std::string& what);
    // A fixed pause of the modem dialogue (a plain sleep), paced by m_timings.modemScale.
    void modemSleep(int ms);

    // ---- Incoming messages (TSMSReceived.cpp) ----------------------------------------------
    // A message on its way into the tables: one report, or the joined parts of a concatenated
    // message. Stored once under key; the spool records it came in are freed afterwards.
    struct Pending {
        std::string key;
        std::vector<std::string> spoolIds;
        ReceivedMessage message;
        std::vector<int> missingParts;     // of a concatenated message given up incomplete
        std::optional<std::string> answer; // computed once the database answered
        int attempts = 0;
        int ticksToWait = 0;
    };
    static Pending pending(std::vector<std::string> spoolIds, ReceivedMessage message,
                           std::vector<int> missing);
    // Appends a framed report to the spool and to RecvList.
    void spoolReport(const RecvItem& item);
    // Reads the spool left by an earlier run into RecvList.
    void replaySpool();
    // Decodes one framed report; a whole message goes to m_ready, a part to m_parts.
    void DecodeReceived(const ReceivedSpool::Record& record);
    // Stores the first message of m_ready: a receipt updates the message it reports on, anything
    // else goes to RECVSMS with the answer to a query command, which is queued for sending. A
    // database that is away keeps it (and those behind it) for later ticks.
    void SaveReceived();
    void storePending(Pending& p);
    void storeFailed(const std::exception& e);
    // The answer to a query command; empty for none.
    std::string AnswerQuery(const std::string& sender, const std::string& text);
    void freeSpool(const std::vector<std::string>& ids);
    // ---------------------------------------------------------------------------------------

    // Waits. processEvents runs every pending event of this thread once, without blocking.
    static void processEvents();
    static void plainSleep(int ms);

    // Runs a handler body, reporting any failure to the event log as the service's error; the
    // same failure again from the same handler is reported only after a run that succeeded.
    void guard(const char* handler, const std::function<void()>& body);
    void reportFailure(const char* handler, const std::string& what);
    static std::string nowText(); // local time, "yyyy-mm-dd hh:mm:ss"

    ServiceTimings m_timings;
    ServiceConnection MyConn;
    MessageStore m_store;
    HttpGateway m_http;
    QueryCommands m_query;

    QTimer Timer1;
    QTimer Timer_Send;
    QTimer timData;
    QTimer DealdataTimer;
    QTimer Timer_Link;
    QSerialPort SMSPort;

    // Program-wide state.
    SmsConfig m_config; // SMSType, SMSCenter, CommPort, url, loginname, password
    TCommPort m_commPort;
    bool m_configLoaded = false;
    bool m_running = false;
    bool SendOK = false;
    std::map<std::string, std::string> m_lastFailure; // handler -> text of its last failure
    sms::RecvBuffer RecvBuffer;
    std::deque<ReceivedSpool::Record> RecvList;
    ReceivedSpool m_spool;
    PartAssembler m_parts;
    std::deque<Pending> m_ready; // decoded, in the order they came, waiting to be stored
    bool m_oldKeysForgotten = false;
    int m_maxParts = 5;        // MIS_SMS_MAX_PARTS
    int m_concatReference = 0; // of the last message sent in parts, 1 .. 255

    // The modem link.
    bool m_inDialogue = false;  // a dialogue runs; handlers that would start one wait
    bool m_uncertain = false;   // an answer did not come in time and may still arrive
    bool m_portGone = false;    // the device refused or vanished; closed on the next event
    bool m_linkLost = false;    // warned; Timer_Link is bringing the modem back
    bool m_textPending = false; // the switch back to text format did not get through
    QElapsedTimer m_lastAnswer; // since the modem last answered
};

} // namespace mis::sms
