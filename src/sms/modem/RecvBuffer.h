#pragma once
#include "sms/modem/RecvItem.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace mis::sms {

// Everything received from the modem and not consumed yet. Markers are looked for anywhere in
// the buffer without regard to ASCII letter case. Bytes are kept as received (GBK or ASCII).
class RecvBuffer {
  public:
    // What one framer step produced: at most one item, and a warning text (GBK, empty if none)
    // when a report header had to be thrown away.
    struct FrameResult {
        std::optional<RecvItem> item;
        std::string warning;
    };

    void append(std::string_view bytes) { m_text.append(bytes); }
    const std::string& text() const { return m_text; }
    bool empty() const { return m_text.empty(); }
    void clear() { m_text.clear(); }
    // Removes count bytes at pos (as much as there is).
    void erase(size_t pos, size_t count) { m_text.erase(std::min(pos, m_text.size()), count); }

    // Case-insensitive search; find returns std::string::npos when absent.
    bool contains(std::string_view marker) const { return find(marker) != std::string::npos; }
    size_t find(std::string_view marker, size_t from = 0) const;

    // Removes the first occurrence of marker (case-insensitively); false if there was none.
    bool removeFirst(std::string_view marker);
    // Taking an "OK": removes the first "OK".
    bool takeOk() { return removeFirst("OK"); }

    // Empties the buffer if it holds no '+', the start of every report.
    void tidy();

    // The send's result: "+CMGS:" and "OK" CR LF, the first "OK" CR LF not before the first
    // "+CMGS:". takeCmgsResult removes both (the first of each) and returns whether they were there.
    bool holdsCmgsResult() const;
    bool takeCmgsResult();

    // The framer (timDataTimer): cuts the first complete "+CMT:", "+CMGR:" or "+CMGL:" report
    // out of the buffer, together with everything before it, and tidies. Frames at most one
    // report per call; an incomplete report stays until the rest has arrived. A header that
    // announces a length it does not carry as a number is dropped with a warning, so that it
    // cannot hold up the reports behind it.
    FrameResult frameReport();

  private:
    std::string m_text;
};

} // namespace mis::sms
