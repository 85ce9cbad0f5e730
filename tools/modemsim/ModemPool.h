#pragma once
#include "ModemSimulator.h"
#include "TerminalModem.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mis::modemsim {

// Several modems on one hub, as a pool of the SMS service has them: COM1 .. COMn, each on a
// terminal of its own linked as DIR/COMk, each with its own log (LOGDIR/COMk.log) and state.
// Control lines go to one modem ("COM2: cmt ...") or to all of them; "unplug COMk" and
// "plug COMk" pull a modem's cable and put it back.
class ModemPool {
  public:
    // Plugs every modem in; raises std::runtime_error when one cannot be (no terminal, no link,
    // no log). logDir empty: no logs.
    ModemPool(int count, const std::string& dir, const std::string& logDir,
              const ModemSimulator::Options& options);

    const std::vector<std::unique_ptr<TerminalModem>>& modems() const { return m_modems; }

    // One control line; returns "ok" or "error: <why>".
    std::string control(std::string_view line);

    // Pulls every cable: the terminals close and the links go.
    void unplugAll();

  private:
    // The modem named "COMk" (any letter case); nullptr when there is none.
    TerminalModem* find(std::string_view name) const;
    std::string plugOrUnplug(bool plug, std::string_view name);

    std::vector<std::unique_ptr<TerminalModem>> m_modems;
};

} // namespace mis::modemsim
