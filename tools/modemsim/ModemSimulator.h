#pragma once
#include <QObject>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace mis::modemsim {

// A scripted GSM modem: answers the AT dialogue of the SMS service from a table of replies
// (ERROR for anything unknown), takes PDUs after "AT+CMGS=", logs what it sent, injects
// incoming reports on request and misbehaves per command when told to. Runs on one thread;
// delayed answers need a Qt event loop.
class ModemSimulator : public QObject {
  public:
    struct Options {
        bool echo = true;                   // as a modem after power-on, until ATE0
        bool verbose = false;               // trace the line on stderr
        std::string centre = "13800100500"; // service centre named in injected reports
        std::string logPath;                // JSON lines; empty for none
    };
    using Output = std::function<void(std::string_view)>;

    ModemSimulator(Options options, Output output, QObject* parent = nullptr);

    // Bytes the service wrote to the line.
    void receive(std::string_view bytes);

    // One control line (see --help of modemsim); returns "ok" or "error: <why>".
    std::string control(std::string_view line);

  private:
    struct Override {
        enum Kind { Ok, Error, Silent, Delay, Partial, Reply } kind = Ok;
        int value = -1;
        std::string text;
    };
    struct Answer {
        std::string reply;
        bool enterPdu = false;
    };

    void handleCommand(const std::string& line);
    Answer evaluate(const std::string& line, const std::string& upper);
    void handlePdu(std::string pdu);
    const Override* findOverride(const std::string& upperKey) const;
    void send(const std::string& reply, const Override* override);
    void write(std::string_view bytes);
    void log(const std::string& json);

    Options m_options;
    Output m_output;
    std::ofstream m_log;
    std::string m_input;
    std::map<std::string, Override> m_overrides; // by upper-case command prefix, or "PDU"
    bool m_pduEntry = false;
    int m_pduCount = 0;
    int m_format = 1; // AT+CMGF: 0 PDU, 1 text
    std::string m_csca;
    int m_reference = 0;
    std::string m_stamp; // empty: now
};

} // namespace mis::modemsim
