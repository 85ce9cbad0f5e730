#pragma once
#include "ReportBuilder.h"
#include "shared/Clock.h"

#include <QObject>

#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace mis::modemsim {

// A scripted GSM modem: answers the AT dialogue of the SMS service from a table of replies
// (ERROR for anything unknown), takes PDUs after "AT+CMGS=", logs what it sent, injects
// incoming reports on request and misbehaves per command when told to: late answers, errors,
// silence, a missing prompt, reports in the middle of a command. Runs on one thread;
// delayed answers need a Qt event loop and come on the clock of the options.
class ModemSimulator : public QObject {
  public:
    struct Options {
        bool echo = true;                   // as a modem after power-on, until ATE0
        bool verbose = false;               // trace the line on stderr
        std::string centre = "13800100500"; // service centre named in injected reports
        std::string logPath;                // JSON lines; empty for none
        unsigned seed = 1;                  // of the random late answers
        mis::Clock* clock = nullptr;        // of late answers; nullptr: the system's
        std::string name;                   // prefixes the trace of a pool's modem ("COM2")
    };
    using Output = std::function<void(std::string_view)>;

    ModemSimulator(Options options, Output output, QObject* parent = nullptr);

    // Bytes the service wrote to the line.
    void receive(std::string_view bytes);

    // One control line (see --help of modemsim); returns "ok" or "error: <why>".
    std::string control(std::string_view line);

    // Power lost and back, quietly (nobody listens yet): the modem's settings go back to their
    // defaults as with "reset" and answers on their way are lost; the SIM store, the network
    // and the misbehaviour set by control lines stay.
    void powerCycle();

    // Messages waiting in the SIM store.
    size_t storedCount() const { return m_store.size(); }

  private:
    // An incoming message, kept so that it can be shown in either format when read from the
    // store. Texts are UTF-8.
    struct Incoming {
        std::string sender, text, stamp, alpha;
        bool ucs2 = true; // text format: UCS-2 hex body, else plain; PDU: coding 8, else 7-bit
        std::optional<Concat> concat;
    };
    struct Stored {
        Incoming message;
        bool read = false;
    };
    // Where an incoming message goes, as AT+CNMI <mt> sets it (3GPP TS 27.005 3.4.1).
    enum class Route { Line, Notice, Store };
    struct Override {
        enum Kind { Ok, Error, Silent, Delay, Partial, Reply, Cms, NoPrompt, Report, Inject } kind = Ok;
        int value = -1;
        std::string text; // of Reply; the control line of Inject
        int every = 1;    // applies to every n-th matching command only
        int afterMs = 0;  // its answer comes this late
        int seen = 0;
    };
    struct Answer {
        std::string reply;
        bool enterPdu = false;
    };

    void handleCommand(const std::string& line);
    // A message from the network: written to the line as lineForm, or kept in the store.
    void arrive(const Incoming& m, const std::string& lineForm);
    // A stored message as +CMGR (index 0) or +CMGL shows it, in the format the modem is in.
    std::string storedReport(int index, const Stored& s) const;
    std::string readStored(const std::string& upper);
    std::string listStored(const std::string& line);
    std::string deleteStored(const std::string& upper);
    void reset(bool banners);
    Answer evaluate(const std::string& line, const std::string& upper);
    void handlePdu(std::string pdu);
    // The misbehaviour for this command (or "PDU"), counting it; nullptr when none applies.
    const Override* findOverride(const std::string& upperKey);
    void send(const std::string& reply, const Override* override);
    // An answer: at once, or late when late answers are on (in order, as a modem answers).
    void answer(const std::string& reply);
    void write(std::string_view bytes);
    // Writes bytes ms from now.
    void later(qint64 ms, const std::string& bytes);
    void log(const std::string& json);

    Options m_options;
    Output m_output;
    std::ofstream m_log;
    std::string m_input;
    std::map<std::string, Override> m_overrides; // by upper-case command prefix, or "PDU"
    bool m_pduEntry = false;
    bool m_keepEscape = false;  // an ESC outside PDU entry stays in the command line
    bool m_escapeError = false; // and the line it spoils is answered ERROR
    int m_pduCount = 0;
    int m_format = 1; // AT+CMGF: 0 PDU, 1 text
    std::string m_csca;
    std::string m_sim = "READY"; // what AT+CPIN? says ("SIM PIN", "SIM PUK"), or "absent"
    int m_creg = 1;              // registration status of AT+CREG? (1 home, 5 roaming: registered)
    int m_rssi = 20;             // AT+CSQ: 0..31, 99 unknown
    int m_ber = 99;              // AT+CSQ: 0..7, 99 unknown
    std::string m_operator = "CHINA MOBILE"; // AT+COPS? while registered
    int m_copsFormat = 0;                    // AT+COPS=3,<format>: 0 long, 1 short name (the same name here)
    int m_reference = 0;
    std::string m_stamp; // empty: now
    int m_lateMin = 0;   // late answers: each one MIN to MAX ms late, 0 0 for none
    int m_lateMax = 0;
    qint64 m_lastDue = 0; // when the latest late answer goes out, on m_clock
    mis::Clock& m_clock;
    std::list<std::unique_ptr<mis::ClockTimer>> m_later; // answers on their way
    std::mt19937 m_random;
    int m_longReference = 0; // of the concatenated messages injected by "long"
    std::string m_alpha;     // <alpha> of text reports, as written (UTF-8); empty: none
    Route m_route = Route::Line;
    bool m_storeAlways = false;    // every message is stored and noticed, whatever AT+CNMI says
    bool m_lineOnly = false;       // AT+CNMI takes no <mt> 1 (store and notice), as some modems
    size_t m_storeSize = 20;       // messages the SIM holds
    std::map<int, Stored> m_store; // by index, from 1
};

} // namespace mis::modemsim
