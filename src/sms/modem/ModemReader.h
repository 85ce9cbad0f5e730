#pragma once
#include "sms/modem/ModemEvent.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mis::sms {

// The one reader of a modem's output: bytes in, classified events out, every line classified
// exactly once. No I/O and no clock; the dialogue tells it which command is in hand.
//
// Lines end with CR LF, a lone LF or a lone CR (V.250 S3 and S4 can be changed, and modems
// differ); empty lines are skipped. Bytes are kept as received (GBK or ASCII). Leading control
// bytes (a NUL or ESC left on the line) are not part of what a line is read as. The events do
// not depend on how the bytes were split between calls of feed().
//
// A report header takes the line after it as its body, whatever that line says. How many lines
// follow depends on what the header says of the body's length (3GPP TS 27.005 3.4.1):
// - A "+CMT:" with full parameters (AT+CSDH=1, ten fields) carries the body's length in
//   characters as its last field; so does, by the old rule, a "+CMGR:" or "+CMGL:" header that
//   quotes an international number ('"' followed by '+'). While the first line is shorter,
//   further lines are taken as long as they add up to that length exactly, a line break
//   counting as the line end it arrived with or as one character; when they do not (another
//   report header comes first, or they overshoot), the first line alone is the body and the
//   other lines are read on their own. Such a header whose length is not a number cannot be
//   framed and is a Stray.
// - The short "+CMT:" of AT+CSDH=0 (three fields) has no length, and a body may hold line
//   breaks and lines such as "OK". Its body is open: every line up to the modem's next output,
//   which is another report header, a "+NAME:" code (as "+CMGS: 4"), an unsolicited code or
//   banner, the echo of a command, the prompt of AT+CMGS, or a final result the command in hand
//   takes: after a PDU only an error (its success begins with "+CMGS:"), for any other command
//   every final result. With no command in hand a result code is nobody's answer and stays
//   body. Empty lines at the end of an open body are not part of it. The body also ends when
//   the modem falls quiet (settle()). The service asks for full parameters in its start-up
//   dialogue; a short header comes from a modem that lost or refused that setting.
// - A PDU report (PDU format) is one line of hex; its length field must be a number.
class ModemReader {
  public:
    // Longest line kept: the rest of a longer line is dropped, and the part kept is a Stray.
    static constexpr size_t kMaxLine = 4096;

    // The command written to the modem, without its line end. Its echo is passed over and the
    // lines up to its final result code form its answer. For the PDU after the prompt pass ""
    // (no echo expected; "+CMGS: n" and then OK, ERROR or +CMS ERROR end it). A command still in
    // hand is replaced.
    void beginCommand(std::string_view commandLine);
    // The dialogue gave up on the command in hand: what arrives for it later is Stray, so a late
    // final result cannot be taken for the answer of a later command. Without echo the reader
    // cannot tell such a late result from the answer to a command begun after it arrived; the
    // dialogue lets the modem fall quiet (or resynchronises) before its next command.
    void abandonCommand();
    bool commandInHand() const { return m_command.has_value(); }

    // Appends bytes and returns the events of every line they complete, in order.
    std::vector<ModemEvent> feed(std::string_view bytes);

    // The modem has been quiet for a while: a report whose body is still short of the length
    // its header announced takes its first line as the body (as when the lines overshoot), and
    // the lines held after it are read on their own; an open body ends with the lines it has.
    // Not needed for a header whose body line has not come at all.
    std::vector<ModemEvent> settle();
    // A report with a body line is held for more lines: settle() once the modem is quiet.
    bool waitsForQuiet() const { return m_held.size() >= 2; }

    // A new link: forgets partial input and the command in hand.
    void reset();

    // Bytes the reader holds between calls: the line being received, a report waiting for the
    // rest of its body and the information lines of the command in hand. Bounded, whatever the
    // modem sends.
    size_t heldBytes() const;

  private:
    struct Line {
        std::string text; // without its line end
        std::string end;  // the line end as received (CR LF, LF or CR)
        unsigned long long number = 0;
    };

    void takeByte(char c, std::vector<ModemEvent>& out);
    void endLine(const char* end, std::vector<ModemEvent>& out);
    void readLine(Line line, std::vector<ModemEvent>& out);
    void readBodyLine(Line line, std::vector<ModemEvent>& out);
    void readOwnLine(Line line, std::vector<ModemEvent>& out);
    void emitReport(size_t bodyLines, std::vector<ModemEvent>& out);
    void releaseFirstLineOnly(std::vector<ModemEvent>& out);
    void giveUpHeld(std::vector<ModemEvent>& out);
    bool endsOpenBody(std::string_view line) const;
    void emitOpenBody(std::vector<ModemEvent>& out);

    std::string m_partial;   // the line being received
    bool m_afterCr = false;  // the last byte ended a line with CR: an LF now belongs to it
    bool m_dropping = false; // the rest of an overlong line is being dropped
    unsigned long long m_lines = 0;
    unsigned long long m_lastCrLine = 0;

    std::optional<std::string> m_command; // in hand, trailing blanks removed
    AtAnswer m_answer;                    // information lines of the command in hand so far
    size_t m_answerBytes = 0;

    std::vector<Line> m_held;              // a report header and its body lines so far
    std::optional<long long> m_bodyLength; // announced by the held header
    size_t m_bodyBytes = 0;                // of the held body lines joined
    size_t m_textBytes = 0;                // of the held body lines without their line ends
    bool m_openBody = false;               // the held header has no length (short "+CMT:")
};

} // namespace mis::sms
