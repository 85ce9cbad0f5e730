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
// A report header takes the line after it as its body, whatever that line says. A text-format
// header that quotes an international number ('"' followed by '+') carries the body's length as
// its last field (AT+CSDH=1): while the first line is shorter, further lines are taken as long as
// they add up to that length exactly, joined by the line ends they arrived with; when they do not
// (another report header comes first, or they overshoot), the first line alone is the body and
// the other lines are read on their own. Such a header whose last field is not a number cannot
// be framed and is a Stray.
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
    // the lines held after it are read on their own. Not needed for a header whose body line
    // has not come at all.
    std::vector<ModemEvent> settle();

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
};

} // namespace mis::sms
